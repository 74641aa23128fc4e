import QtQuick
import QtWebEngine
import Tovren.Account.Manage.Web

// The service's page in the embedded browser. `pageState` is the web page screen's state: the
// page is loaded once its account cookies are in the cookie store, and the view never leaves the
// service's web origin.
WebEngineView {
    id: view
    objectName: "webEngineView"
    property QtObject pageState
    property bool started: false

    // In memory only: the cookies carry the session token, which is never written to disk here.
    profile: WebEngineProfile { offTheRecord: true }

    WebPageSession {
        id: session
        onCookiesSet: view.url = view.pageState.address
    }
    function start() {
        if (started || !pageState || !pageState.ready || pageState.failed)
            return
        started = true
        session.setCookies(view.profile, pageState.webOrigin, pageState.cookies)
    }
    Component.onCompleted: start()
    Connections {
        target: view.pageState
        function onReadyChanged() { view.start() }
    }

    onNavigationRequested: (request) => {
        if (!view.pageState || !view.pageState.allowed(request.url))
            request.reject()
    }
    // Pages that ask for a new window stay in this one, when they are the service's own.
    onNewWindowRequested: (request) => {
        if (view.pageState && view.pageState.allowed(request.requestedUrl))
            view.url = request.requestedUrl
    }
    onLoadingChanged: (request) => {
        if (!view.pageState)
            return
        if (request.status === WebEngineView.LoadStartedStatus)
            view.pageState.loadStarted()
        else if (request.status === WebEngineView.LoadSucceededStatus)
            view.pageState.loadFinished(true)
        else if (request.status === WebEngineView.LoadFailedStatus)
            view.pageState.loadFinished(false)
    }
    onCertificateError: (error) => {
        error.defer()
        session.judgeCertificate(error, view.pageState)
    }
    onLoadProgressChanged: if (view.pageState) view.pageState.loadProgress(loadProgress)
}
