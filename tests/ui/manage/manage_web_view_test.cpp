// The web page screen with the embedded browser: the menu's account deletion opens the
// development service's deletion page, the busy overlay goes when it has loaded, the page's own
// button works inside the window, and the close button leads back to the menu.

#include <QtWebEngineQuick/qtwebenginequickglobal.h>
#include <QDir>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include "account/manage/menu_state.h"
#include "account/manage/web_engine_setup.h"
#include "account/manage/web_view_state.h"
#include "app_fixture.h"
#include "devservice_fixture.h"
#include "module/qml_registration.h"
#include "shell/config_document.h"
#include "shell/preference_store.h"
#include "shell/ui/busy_overlay.h"
#include "shell/ui/navigator.h"
#include "test_tls.h"

class ManageWebViewTest : public QObject {
    Q_OBJECT

    TestTls m_tls;
    std::unique_ptr<DevServiceProcess> m_service;
    std::unique_ptr<AppFixture> m_app;
    std::unique_ptr<ClientRig> m_rig;
    QQuickView* m_view = nullptr;

    QQuickItem* onScreen(const QString& name) {
        QQuickItem* stack = m_view->rootObject()->findChild<QQuickItem*>("navigatorStack");
        QQuickItem* top = qvariant_cast<QQuickItem*>(stack->property("currentItem"));
        return top ? findItem(top, name) : nullptr;
    }
    // Along the visual tree: delegates of a Repeater have no object parent.
    static QQuickItem* findItem(QQuickItem* from, const QString& name) {
        for (QQuickItem* child : from->childItems()) {
            if (child->objectName() == name)
                return child;
            if (QQuickItem* found = findItem(child, name))
                return found;
        }
        return nullptr;
    }

private slots:
    void initTestCase() {
        QVERIFY2(m_tls.ok(), qPrintable(m_tls.error()));
        m_service = std::make_unique<DevServiceProcess>(m_tls);
        QVERIFY2(m_service->start({}), qPrintable(m_service->error()));
        const QString base = m_service->baseUrl();

        AppFixture::Options options;
        options.caCertificates = {m_tls.ca()};
        m_app = std::make_unique<AppFixture>(options);
        m_rig = std::make_unique<ClientRig>(m_tls, base, options.deviceId);
        const ServiceReply r = m_rig->post("api/signup",
                                           {{"name", "Ada Lovelace"},
                                            {"username", uniqueName("web").toStdString()},
                                            {"password", "secret123"},
                                            {"email", ""},
                                            {"country", "DE"}},
                                           TokenMode::Empty);
        QVERIFY(r.succeeded());
        m_rig->setToken(r.body["TOKEN"].get<std::string>());
        m_app->store->setString(pref::kUrl, base.toStdString());
        m_app->store->setProtected(pref::kToken, r.body["TOKEN"].get<std::string>());
        const auto doc = m_rig->document();
        QVERIFY(doc);
        configdoc::write(*m_app->store, doc->dump());

        const QString assets = qEnvironmentVariable("TOVREN_SOURCE_DIR") + "/assets";
        registerFonts(assets + "/fonts");
        m_view = new QQuickView;
        registerApp(*m_view->engine(), m_app->services(), assets);
        m_view->setResizeMode(QQuickView::SizeRootObjectToView);
        m_view->resize(360, 600);
        m_view->setSource(QUrl(kRootView));
        QCOMPARE(m_view->status(), QQuickView::Ready);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view));
    }
    void cleanupTestCase() {
        if (m_app)
            m_app->navigator.clear();
        delete m_view;
        m_app.reset();
        m_service.reset();
    }

    void deletionPageLoadsAndWorksInsideTheWindow() {
        QVERIFY(WebViewState::embedded());
        AppFixture& app = *m_app;
        QVERIFY(app.navigator.replaceAll("Menu"));
        auto* menu = qobject_cast<MenuState*>(app.navigator.currentState());
        menu->activate("DeleteAccount");
        QCOMPARE(app.navigator.current(), QStringLiteral("WebView"));
        auto* page = qobject_cast<WebViewState*>(app.navigator.currentState());
        QVERIFY(page->address().startsWith(m_service->baseUrl() + "web/index/deleteaccount/"));
        QVERIFY(app.busy.isVisible());

        QTRY_VERIFY_WITH_TIMEOUT(!app.busy.isVisible(), 60000);
        QVERIFY2(!page->failed(), "the deletion page did not load");
        QCOMPARE(page->progress(), 100);
        QQuickItem* view = onScreen("webEngineView");
        QVERIFY(view);
        QTRY_COMPARE(view->property("title").toString(), QStringLiteral("Delete account"));
        if (const QString dir = qEnvironmentVariable("TOVREN_SCREENS_DIR"); !dir.isEmpty()) {
            QTest::qWait(500);
            QVERIFY(m_view->grabWindow().save(QDir(dir).filePath("web-view.png")));
        }

        // The page's own form, followed inside the window.
        QMetaObject::invokeMethod(view, "runJavaScript",
                                  Q_ARG(QString, "document.querySelector('button').click()"));
        QTRY_COMPARE_WITH_TIMEOUT(view->property("title").toString(),
                                  QStringLiteral("Account deleted"), 30000);
        const auto after = m_rig->document();
        QVERIFY(after);
        QCOMPARE((*after)["USER"].value("STATUS", ""), "INACTIVE");

        // From the menu the close button opens a new menu.
        QMetaObject::invokeMethod(page, "close");
        QCOMPARE(app.navigator.current(), QStringLiteral("Menu"));
    }
};

int main(int argc, char** argv) {
    // The embedded browser must be set up before the application object exists.
    prepareWebEngine();
    QtWebEngineQuick::initialize();
    QGuiApplication app(argc, argv);
    ManageWebViewTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "manage_web_view_test.moc"
