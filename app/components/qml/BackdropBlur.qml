import QtQuick

// A blurred copy of `source` filling this item while `active`. The blur comes from the graphical
// effects library, which is loaded the first time a blur is shown rather than at start.
Item {
    id: backdrop
    property Item source: null
    property bool active: false
    property real radius: 20

    Loader {
        anchors.fill: parent
        active: backdrop.active && backdrop.source !== null
        source: Qt.resolvedUrl("BackdropBlurLayer.qml")
        onLoaded: {
            item.sourceItem = Qt.binding(() => backdrop.source)
            item.radius = Qt.binding(() => backdrop.radius)
        }
    }
}
