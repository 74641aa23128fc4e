import QtQuick
import QtQuick.Controls.Basic
import Tovren.Components

// The accent button: the three-stop gradient from top-left to bottom-right, radius 20, white
// medium text at 15 and a thin dark shadow.
AbstractButton {
    id: control
    focusPolicy: Qt.NoFocus  // keys stay with the screen (Escape is its back request)
    padding: 15
    implicitHeight: label.implicitHeight + 2 * padding
    hoverEnabled: true

    background: Item {
        // The thin dark shadow (blur 1, no offset): two soft rings around the pill, darker
        // next to it.
        Repeater {
            model: [0.45, 0.15]
            Rectangle {
                required property real modelData
                required property int index
                anchors { fill: parent; margins: -(index + 1) }
                radius: Theme.radiusPill + index + 1
                color: "transparent"
                border.width: 1
                border.color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, modelData)
            }
        }
        AccentFill {
            anchors.fill: parent
            radius: Theme.radiusPill
            opacity: control.down ? 0.85 : 1
        }
    }
    contentItem: Label {
        id: label
        textFormat: Text.PlainText
        text: control.text
        color: Theme.white
        font.pixelSize: 15
        font.weight: Font.Medium
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
}
