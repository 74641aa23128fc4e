import QtQuick
import QtQuick.Controls.Basic
import Tovren.Shell
import Tovren.Components
import Tovren.Connection.Browse

// Covers a screen while its reload runs: three bouncing dots and the translated "Updating".
Item {
    id: root
    objectName: "updatingIndicator"
    property bool shown: false
    visible: shown

    Rectangle { anchors.fill: parent; color: Qt.rgba(0, 0, 0, 0.6) }
    MouseArea { anchors.fill: parent; hoverEnabled: true }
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
                        running: root.visible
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
            anchors.horizontalCenter: parent.horizontalCenter
            text: Loc.texts.Updating
            color: Theme.white
            font.pixelSize: 15
        }
    }
}
