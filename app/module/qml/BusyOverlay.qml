import QtQuick
import QtQuick.Controls.Basic
import Tovren.Shell
import Tovren.Components
import Tovren.Module

// The modal "Loading" overlay: a black mask (alpha 153) that swallows every input, with three
// bouncing dots and the translated word.
Item {
    id: overlay
    objectName: "busyOverlay"
    visible: Busy.visible

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 153 / 255)
    }
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
        preventStealing: true
        onWheel: (wheel) => wheel.accepted = true
    }
    Column {
        anchors.centerIn: parent
        spacing: 14
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 8
            Repeater {
                model: 3
                Rectangle {
                    required property int index
                    width: 12; height: 12; radius: Theme.radiusDot
                    color: Theme.white
                    SequentialAnimation on y {
                        running: overlay.visible
                        loops: Animation.Infinite
                        PauseAnimation { duration: index * 150 }
                        NumberAnimation { from: 0; to: -12; duration: 300; easing.type: Easing.OutQuad }
                        NumberAnimation { from: -12; to: 0; duration: 300; easing.type: Easing.InQuad }
                        PauseAnimation { duration: (2 - index) * 150 }
                    }
                }
            }
        }
        Label {
            objectName: "busyText"
            anchors.horizontalCenter: parent.horizontalCenter
            color: Theme.white
            font.pixelSize: 15
            text: Loc.texts.Loading
        }
    }
}
