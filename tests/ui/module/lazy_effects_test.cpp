// The graphical effects library (and the shader compiler it brings) is loaded only when a blurred
// backdrop is first shown: the screens, buttons and the connect ripple draw without it, so it
// costs nothing at start.

#include <QFile>
#include <QQuickItem>
#include <QTest>

#include "../home/home_doc.h"
#include "app_fixture.h"
#include "view_rig.h"

namespace {

// Whether a library whose file name contains `name` is mapped into this process.
bool mapped(const QByteArray& name) {
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    return maps.readAll().contains(name);
}

const QByteArray kEffects = "libqtgraphicaleffectsplugin";
const QByteArray kShaderCompiler = "libQt6ShaderTools";

}  // namespace

class LazyEffectsTest : public QObject {
    Q_OBJECT

    AppFixture m_app{AppFixture::Options{.realDelays = true}};
    ViewRig m_rig{m_app};

private slots:
    void initTestCase() {
        storeDocument(*m_app.store, homeDocument());
        QVERIFY2(m_rig.load(), qPrintable(m_rig.error()));
    }

    void screensDrawWithoutTheEffectsLibrary() {
        QVERIFY2(!mapped(kEffects), "loaded before any screen");
        // The sign-in choice (accent fill), sign-in (gradient button), home (ripple and its
        // glow), the store; then the message card with its gradient button.
        for (const char* screen : {"SelectLogin", "Signin", "Home", "Package"}) {
            QVERIFY2(m_rig.open(QString::fromLatin1(screen)), screen);
            QTest::qWait(300);
        }
        m_app.dialogs.showMessage(QStringLiteral("text"), QStringLiteral("OK"), QString(), true);
        QTRY_VERIFY(m_app.dialogs.isOpen());
        QTest::qWait(300);
        m_app.dialogs.close();
        QVERIFY2(!mapped(kEffects), "loaded by a screen or the message card");
        QVERIFY(!mapped(kShaderCompiler));
    }

    // The chooser blurs the screen behind it: the first one loads the library, and the blur is
    // really there.
    void theFirstBlurLoadsIt() {
        m_app.dialogs.showChooser(QStringLiteral("Pick"),
                                  {QVariantMap{{"value", "a"}, {"name", "A"}, {"font", ""}}},
                                  [](const QString&, const QString&) {});
        QTRY_VERIFY_WITH_TIMEOUT(mapped(kEffects), 5000);
        QQuickItem* chooser = m_rig.item(QStringLiteral("customAlertDialog"));
        QVERIFY(chooser);
        bool blurFound = false;
        std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
            if (QByteArray(item->metaObject()->className()).startsWith("FastBlur"))
                blurFound = blurFound || item->isVisible();
            for (QQuickItem* child : item->childItems())
                visit(child);
        };
        visit(chooser);
        QVERIFY(blurFound);
        m_app.dialogs.close();
    }
};

QTEST_MAIN(LazyEffectsTest)
#include "lazy_effects_test.moc"
