import QtQuick
import QtQuick.Window
import Qt5Compat.GraphicalEffects
import Tovren.Components

// The animated frame around the connect button: expanding, fading rings behind a round-clipped
// child over a radial glow. The animation runs only while the frame is shown in a visible window,
// so a hidden window costs no CPU.
Item {
    id: frame
    property bool connected: false
    // The child's box (the button); the rings use the frame's full width.
    property real childSize: 200
    // Disconnected only: the child breathes between 0.95 and 1.0.
    property bool breathe: false
    default property alias child: holder.data
    readonly property bool animating: visible && Window.window !== null && Window.window.visible
    readonly property alias painter: painter

    RipplePainter {
        id: painter
        objectName: frame.objectName + "Painter"
        anchors.fill: parent
        // Rings wider than a short frame are cut at its edges, as a painted image would be.
        clip: true
        connected: frame.connected
        running: frame.animating
    }

    Item {
        id: clipBox
        anchors.centerIn: parent
        width: frame.childSize
        height: frame.childSize
        scale: frame.breathe ? painter.childScale : 1

        RadialGradient {
            anchors.fill: parent
            gradient: Gradient {
                GradientStop { position: 0.0; color: painter.frameColor }
                GradientStop { position: 0.5; color: "transparent" }
            }
        }
        Item {
            id: holder
            anchors.fill: parent
            layer.enabled: true
            layer.effect: OpacityMask {
                maskSource: Rectangle {
                    width: holder.width
                    height: holder.height
                    radius: 100
                }
            }
        }
    }
}
