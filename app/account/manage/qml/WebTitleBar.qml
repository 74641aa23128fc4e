import QtQuick
import QtQuick.Controls.Basic
import Tovren.Components
import Tovren.Account.Manage

// The web page's title bar: the page name in white over a dark vertical gradient, and a close
// button.
Rectangle {
    id: bar
    property string title
    signal closeRequested()
    height: 56
    gradient: Gradient {
        GradientStop { position: 0.0; color: "#2A2936" }
        GradientStop { position: 1.0; color: Theme.primary }
    }
    Label {
        objectName: "pageName"
        anchors { left: parent.left; leftMargin: 18; right: closeButton.left; verticalCenter: parent.verticalCenter }
        textFormat: Text.PlainText
        text: bar.title
        color: Theme.white
        font.pixelSize: 18
        font.weight: Font.Medium
        elide: Text.ElideRight
    }
    AbstractButton {
        id: closeButton
        objectName: "closeButton"
        focusPolicy: Qt.NoFocus
        anchors { right: parent.right; rightMargin: 10; verticalCenter: parent.verticalCenter }
        width: 40
        height: 40
        onClicked: bar.closeRequested()
        contentItem: Label {
            text: "close"
            font.family: Theme.iconFont
            font.pixelSize: 26
            color: Theme.white
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle { radius: Theme.radiusPill; color: parent.down ? Theme.cardPressed : "transparent" }
    }
}
