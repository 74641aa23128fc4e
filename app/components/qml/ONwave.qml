import QtQuick
import Tovren.Components

// Connected: a fast train of rings radiating outwards.
RippleFrame {
    objectName: "onWave"
    connected: true
}
