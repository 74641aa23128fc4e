import QtQuick
import QtQuick.Controls.Basic
import Qt5Compat.GraphicalEffects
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
        RectangularGlow {
            anchors.fill: parent
            glowRadius: 1
            cornerRadius: Theme.radiusPill
            color: Theme.primary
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
