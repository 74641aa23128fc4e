import QtQuick
import QtQuick.Controls.Basic
import Tovren.Components
import Tovren.Account.Manage

// One page of the service's web site in the embedded browser, under a title bar. The browser
// comes from its own plugin, loaded here on first use; without it the state hands the page to
// the system browser (or refuses, for an address with the session token).
Item {
    id: screen
    objectName: "WebView"
    property WebViewState screenState

    Rectangle { anchors.fill: parent; color: Theme.primary }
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
    Loader {
        id: page
        objectName: "webPageLoader"
        anchors { left: parent.left; right: parent.right; top: bar.bottom; bottom: parent.bottom }
        onStatusChanged: {
            if (status === Loader.Error && screen.screenState)
                screen.screenState.browserMissing()
        }
    }
    Component.onCompleted: {
        if (screen.screenState && !screen.screenState.failed)
            page.setSource("WebPageHost.qml", { pageState: screen.screenState })
    }
    Label {
        objectName: "pageFailed"
        anchors.centerIn: page
        width: parent.width - 60
        visible: screen.screenState !== null && screen.screenState.failed
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: "error_outline"
        font.family: Theme.iconFont
        font.pixelSize: 64
        color: Theme.lavender
    }
}
