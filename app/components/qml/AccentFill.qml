import QtQuick
import Qt5Compat.GraphicalEffects
import Tovren.Components

// The accent gradient (0xFF41C3FF -> 0xFF8291FA -> 0xFFAA73FA, top-left to bottom-right) inside a
// rounded rectangle.
Item {
    id: fill
    property real radius: 0
    Rectangle {
        id: shape
        anchors.fill: parent
        radius: fill.radius
        visible: false
    }
    LinearGradient {
        anchors.fill: parent
        source: shape
        start: Qt.point(0, 0)
        end: Qt.point(fill.width, fill.height)
        gradient: Gradient {
            GradientStop { position: 0.0; color: Theme.sky }
            GradientStop { position: 0.5; color: Theme.periwinkle }
            GradientStop { position: 1.0; color: "#AA73FA" }
        }
    }
}
