import QtQuick
import Qt5Compat.GraphicalEffects

// The blur itself, only ever created through BackdropBlur.
Item {
    id: layer
    property Item sourceItem: null
    property real radius: 20

    ShaderEffectSource {
        id: snapshot
        anchors.fill: parent
        sourceItem: layer.sourceItem
        live: true
        visible: false
    }
    FastBlur {
        anchors.fill: parent
        source: snapshot
        radius: layer.radius
    }
}
