// The automation port over a real socket against the root view and the language screen.

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>

#include "app_fixture.h"
#include "module/inspector.h"
#include "shell/config_document.h"
#include "view_rig.h"

// Drives the running interface through line-based JSON requests on a local socket and compares the
// replies with the state of the in-process application. The fixture supplies the services, the rig
// loads the view, and the inspector is built on both before the socket connects. Client and
// inspector share one process, so waits must keep the event loop turning. The test slots run in
// declaration order on one connection and one application, so each leaves the language screen
// current and no reply unread for the next.
class InspectorTest : public QObject {
    Q_OBJECT

    AppFixture m_app;
    QTemporaryDir m_tmp;
    // Built from m_app, so it must stay declared after it.
    ViewRig m_rig{m_app};
    Inspector* m_inspector = nullptr;
    QLocalSocket m_socket;

    // Sends one request and waits for its one-line reply. Compact JSON contains no raw newline, so
    // the appended one marks the end of the request. A timeout yields an empty object, in which a
    // missing "ok" reads as false.
    QJsonObject ask(const QJsonObject& request) {
        m_socket.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
        m_socket.flush();
        // Waiting this way processes events, which the inspector needs to receive the request and
        // answer it.
        if (!QTest::qWaitFor([this] { return m_socket.canReadLine(); }, 5000))
            return {};
        return QJsonDocument::fromJson(m_socket.readLine()).object();
    }

private slots:
    void initTestCase() {
        QVERIFY2(m_rig.load(), qPrintable(m_rig.error()));
        QVERIFY(m_app.navigator.replaceAll("SelectLang"));

        const QString path = m_tmp.filePath("inspector.sock");
        m_inspector = new Inspector(m_app.services(), m_rig.view(), this);
        QVERIFY(m_inspector->listen(path));
        // The owner needs both read and write, while group and others must have neither, so other
        // ordinary accounts cannot drive the program.
        QVERIFY(QFileInfo(path).permissions().testFlags(QFile::ReadOwner | QFile::WriteOwner));
        QVERIFY((QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::WriteGroup |
                                                  QFile::ReadOther | QFile::WriteOther)) == 0);
        m_socket.connectToServer(path);
        QVERIFY(m_socket.waitForConnected(5000));
    }
    void readsTheStackAndFindsItems() {
        const QJsonObject stack = ask({{"cmd", "stack"}});
        QVERIFY(stack.value("ok").toBool());
        QCOMPARE(stack.value("current").toString(), QStringLiteral("SelectLang"));
        // Each retry sends a fresh request, since the screen may not be visible yet on the first
        // one.
        QTRY_VERIFY(ask({{"cmd", "find"}, {"name", "continueButton"}}).value("visible").toBool());
        QVERIFY(!ask({{"cmd", "find"}, {"name", "noSuchItem"}}).value("found").toBool());
        QCOMPARE(ask({{"cmd", "get"}, {"name", "continueButton"}, {"property", "text"}})
                     .value("value")
                     .toString(),
                 m_app.localization.translate("Continue"));
        QVERIFY(!ask({{"cmd", "nonsense"}}).value("ok").toBool());
    }

    // A click reaches the screen like a mouse; the dialog it opens is read and pressed.
    void clicksAndPressesTheDialog() {
        QVERIFY(ask({{"cmd", "click"}, {"name", "continueButton"}}).value("ok").toBool());
        QTRY_VERIFY(m_app.dialogs.isOpen());
        const QJsonObject dialog = ask({{"cmd", "dialog"}});
        QCOMPARE(dialog.value("message").toString(), m_app.localization.translate("SelectLangErr"));
        QCOMPARE(dialog.value("kind").toString(), QStringLiteral("message"));
        QVERIFY(ask({{"cmd", "press"}}).value("ok").toBool());
        QVERIFY(!m_app.dialogs.isOpen());
        // The first press closed the card, so a second has nothing to act on and must be refused.
        QVERIFY(!ask({{"cmd", "press"}}).value("ok").toBool());
    }

    void screenshotIsWritten() {
        const QString file = m_tmp.filePath("shot.png");
        QVERIFY(ask({{"cmd", "screenshot"}, {"path", file}}).value("ok").toBool());
        QImage image(file);
        QVERIFY(!image.isNull());
        // A lower bound rather than equality, because a grab grows with the device pixel ratio: a
        // 360-wide window at ratio 2 gives 720.
        QVERIFY(image.width() >= 360);
    }

    // Preferences are readable, the session token never.
    void preferencesButNeverTheToken() {
        m_app.store->setString(pref::kSelectedLang, "tr");
        m_app.store->setProtected(pref::kToken, "secret-token");
        const QJsonObject lang = ask({{"cmd", "pref"}, {"key", "SELECTEDLANG"}});
        QCOMPARE(lang.value("value").toString(), QStringLiteral("tr"));
        const QJsonObject token = ask({{"cmd", "pref"}, {"key", "TOKEN"}});
        QVERIFY(!token.value("ok").toBool());
        // Searches the whole reply, so the token may not slip out in an error text either.
        QVERIFY(!QJsonDocument(token).toJson().contains("secret-token"));
        QVERIFY(!ask({{"cmd", "pref"}, {"key", "NOPE"}}).value("present").toBool());
    }

    // Start-up timing for the benchmark: the first frame after the inspector came up, and when
    // each screen was first current.
    void timingRecordsFramesAndScreens() {
        // An idle scene draws no new frame by itself, so one is requested for the inspector to
        // time.
        m_rig.view().contentItem()->update();
        QTRY_VERIFY(ask({{"cmd", "timing"}}).value("firstFrameAt").toDouble() > 0);
        // The same QML under a new name gives a screen that has not been current before, so its
        // first time must fall after the first frame.
        m_app.navigator.registerScreen("Elsewhere",
                                       QUrl("qrc:/qt/qml/Tovren/Bootstrap/SelectLang.qml"), {});
        QVERIFY(m_app.navigator.openOnTop("Elsewhere"));
        const QJsonObject timing = ask({{"cmd", "timing"}});
        // A missing entry would read as 0 and fail, as firstFrameAt is already above 0.
        QVERIFY(timing.value("screenFirstAt").toObject().value("Elsewhere").toDouble() >=
                timing.value("firstFrameAt").toDouble());
        m_app.navigator.pop();
    }

    void notJsonIsAnsweredNotFatal() {
        // Written directly because ask() can only send well-formed JSON.
        m_socket.write("this is not json\n");
        m_socket.flush();
        QVERIFY(QTest::qWaitFor([this] { return m_socket.canReadLine(); }, 5000));
        QVERIFY(!QJsonDocument::fromJson(m_socket.readLine()).object().value("ok").toBool());
        // The same connection must still serve requests after the bad line.
        QVERIFY(ask({{"cmd", "stack"}}).value("ok").toBool());
    }
};

QTEST_MAIN(InspectorTest)
#include "inspector_test.moc"
