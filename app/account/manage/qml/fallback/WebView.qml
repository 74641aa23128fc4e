import QtQuick
import QtQuick.Controls.Basic
import Tovren.Components
import Tovren.Account.Manage

// Built without the embedded browser: the page goes to the system browser, and this screen keeps
// the title bar and its close button.
Item {
    id: screen
    objectName: "WebView"
    property WebViewState screenState

    onScreenStateChanged: opener.restart()
    Connections {
        target: screen.screenState
        function onPageChanged() { opener.restart() }
    }
    // Opens once the caller has set the page (right after the screen is made).
    Timer {
        id: opener
        interval: 0
        onTriggered: if (screen.screenState && screen.screenState.address !== "") screen.screenState.openExternally()
    }

    Rectangle { anchors.fill: parent; color: Theme.primary }
    WebTitleBar {
        id: bar
        anchors { left: parent.left; right: parent.right; top: parent.top }
        title: screen.screenState ? screen.screenState.pageName : ""
        onCloseRequested: screen.screenState.close()
    }
    Column {
        anchors.centerIn: parent
        width: parent.width - 60
        spacing: 12
        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "open_in_browser"
            font.family: Theme.iconFont
            font.pixelSize: 64
            color: Theme.lavender
        }
        Label {
            objectName: "pageAddress"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WrapAnywhere
            textFormat: Text.PlainText
            text: screen.screenState ? screen.screenState.address : ""
            color: Theme.cardText
            font.pixelSize: 13
        }
    }
}
