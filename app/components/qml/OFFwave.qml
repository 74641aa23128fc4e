import QtQuick
import Tovren.Components

// Disconnected: one slow pulse every 2.5 seconds while the button breathes.
RippleFrame {
    objectName: "offWave"
    connected: false
    breathe: true
}
