import QtQuick
import QtQuick.Window
import Tovren.Components

// The animated frame around the connect button: expanding, fading rings behind the child over a
// radial glow. The animation runs only while the frame is shown in a visible window,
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

        GradientPaint {
            anchors.fill: parent
            radial: true
            stops: [
                { position: 0.0, color: painter.frameColor },
                { position: 0.5, color: "transparent" }
            ]
        }
        // The child as it is drawn: both power pictures are discs already, so a round mask over
        // them changed no pixel and cost an extra layer and effect in every frame.
        Item {
            id: holder
            anchors.fill: parent
        }
    }
}
