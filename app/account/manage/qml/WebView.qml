import QtQuick
import QtQuick.Controls.Basic
import QtWebEngine
import Tovren.Components
import Tovren.Account.Manage

// One page of the service's web site in the embedded browser, under a title bar.
Item {
    id: screen
    objectName: "WebView"
    property WebViewState screenState

    WebTitleBar {
        id: bar
        anchors { left: parent.left; right: parent.right; top: parent.top }
        title: screen.screenState ? screen.screenState.pageName : ""
        onCloseRequested: screen.screenState.close()
    }
    Rectangle {
        objectName: "pageProgress"
        anchors { left: parent.left; top: bar.bottom }
        height: 3
        z: 2
        visible: screen.screenState && screen.screenState.loading
        width: parent.width * (screen.screenState ? screen.screenState.progress : 0) / 100
        color: Theme.sky
    }
    WebEngineView {
        id: view
        objectName: "webEngineView"
        anchors { left: parent.left; right: parent.right; top: bar.bottom; bottom: parent.bottom }
        url: screen.screenState ? screen.screenState.address : ""
        onLoadingChanged: (request) => {
            if (!screen.screenState)
                return
            if (request.status === WebEngineView.LoadStartedStatus)
                screen.screenState.loadStarted()
            else if (request.status === WebEngineView.LoadSucceededStatus)
                screen.screenState.loadFinished(true)
            else if (request.status === WebEngineView.LoadFailedStatus)
                screen.screenState.loadFinished(false)
        }
        onCertificateError: (error) => {
            error.defer()
            screen.screenState.certificateError(error)
        }
        onLoadProgressChanged: if (screen.screenState) screen.screenState.loadProgress(loadProgress)
    }
}
