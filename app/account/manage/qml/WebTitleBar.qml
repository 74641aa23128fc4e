import QtQuick
import QtQuick.Controls.Basic

// The web page's title bar: the page name in white over a dark vertical gradient, and a close
// button.
Rectangle {
    id: bar
    property string title
    signal closeRequested()
    height: 56
    gradient: Gradient {
        GradientStop { position: 0.0; color: "#2A2936" }
        GradientStop { position: 1.0; color: "#3B3A48" }
    }
    Label {
        objectName: "pageName"
        anchors { left: parent.left; leftMargin: 18; right: closeButton.left; verticalCenter: parent.verticalCenter }
        text: bar.title
        color: "#FFFFFF"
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
            font.family: "Material Icons"
            font.pixelSize: 26
            color: "#FFFFFF"
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle { radius: 20; color: parent.down ? "#55546A" : "transparent" }
    }
}
