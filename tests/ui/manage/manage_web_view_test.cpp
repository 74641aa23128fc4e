// The web page screen with the embedded browser against the development service: the browser's
// libraries come in only when the first page opens; the menu's account page knows the signed-in
// user through the account cookies; the account deletion page loads (the busy overlay goes then),
// its own button works inside the window, and the close button leads back to the menu; the view
// does not leave the service's web origin.

#include <QFile>
#include <QGuiApplication>
#include <QQuickItem>
#include <QTest>

#include "account/manage/menu_state.h"
#include "account/manage/web_engine_setup.h"
#include "account/manage/web_view_state.h"
#include "app_fixture.h"
#include "devservice_fixture.h"
#include "shell/config_document.h"
#include "shell/preference_store.h"
#include "shell/ui/busy_overlay.h"
#include "shell/ui/navigator.h"
#include "test_tls.h"
#include "view_rig.h"

namespace {

bool webEngineMapped() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6WebEngineCore");
}

}  // namespace

class ManageWebViewTest : public QObject {
    Q_OBJECT

    // The page's text of the element `id`, read through the page title (the view's one
    // property a test can wait on).
    QString pageText(QQuickItem* view, const QString& id) {
        QMetaObject::invokeMethod(
            view, "runJavaScript",
            Q_ARG(QString, QStringLiteral("document.title = 'text:' + "
                                          "(document.getElementById('%1') || {}).textContent")
                               .arg(id)));
        (void)QTest::qWaitFor(
            [&] { return view->property("title").toString().startsWith("text:"); }, 10000);
        return view->property("title").toString().mid(5);
    }

    TestTls m_tls;
    std::unique_ptr<DevServiceProcess> m_service;
    std::unique_ptr<AppFixture> m_app;
    std::unique_ptr<ClientRig> m_rig;
    std::unique_ptr<ViewRig> m_view;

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

        m_view = std::make_unique<ViewRig>(*m_app);
        QVERIFY2(m_view->load(), qPrintable(m_view->error()));
    }
    void cleanupTestCase() {
        m_view.reset();
        m_app.reset();
        m_service.reset();
    }

    // The account page from the menu: opened inside the window with the account cookies, so the
    // service's page names the signed-in user.
    void accountPageKnowsTheUser() {
        QVERIFY2(!webEngineMapped(), "the web engine was loaded before any page opened");
        AppFixture& app = *m_app;
        QVERIFY(app.navigator.replaceAll("Menu"));
        auto* menu = qobject_cast<MenuState*>(app.navigator.currentState());
        menu->activate("ManageAccount");
        QCOMPARE(app.navigator.current(), QStringLiteral("WebView"));
        auto* page = qobject_cast<WebViewState*>(app.navigator.currentState());
        QCOMPARE(page->address(), m_service->baseUrl() + "web/profile");
        QTRY_VERIFY_WITH_TIMEOUT(page->progress() == 100 || page->failed(), 60000);
        QVERIFY2(!page->failed(), "the account page did not load");
        QVERIFY(webEngineMapped());
        QQuickItem* view = m_view->onScreen("webEngineView");
        QVERIFY(view);
        QCOMPARE(pageText(view, "name"), QStringLiteral("Ada Lovelace"));
        m_view->picture("web-view-account", 300);

        // A link off the service's web origin is not followed.
        const QUrl before = view->property("url").toUrl();
        QMetaObject::invokeMethod(
            view, "runJavaScript",
            Q_ARG(QString, "location.href = 'https://localhost:9/elsewhere'"));
        QTest::qWait(1500);
        QCOMPARE(view->property("url").toUrl(), before);
        QVERIFY(!page->failed());

        QMetaObject::invokeMethod(page, "close");
        QCOMPARE(app.navigator.current(), QStringLiteral("Menu"));
    }

    void deletionPageLoadsAndWorksInsideTheWindow() {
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
        QQuickItem* view = m_view->onScreen("webEngineView");
        QVERIFY(view);
        QTRY_COMPARE(view->property("title").toString(), QStringLiteral("Delete account"));
        m_view->picture("web-view", 500);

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
    // As the program does: the browser shares the window's graphics context, and is loaded only
    // when a page first opens.
    prepareWebEngine();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QGuiApplication app(argc, argv);
    ManageWebViewTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "manage_web_view_test.moc"
