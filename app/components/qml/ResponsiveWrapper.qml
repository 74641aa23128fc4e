import QtQuick
import Tovren.Components

// Lays the screens out at a design width of at least 500 and scales them down to narrower
// windows; from 500 up they use the real size. Until the window has a width only the background
// shows.
Item {
    id: wrapper
    objectName: "responsiveWrapper"
    default property alias content: box.data
    readonly property alias layout: layout
    readonly property alias contentItem: box

    ResponsiveLayout {
        id: layout
        windowWidth: wrapper.width
        windowHeight: wrapper.height
    }
    Rectangle {
        anchors.fill: parent
        color: Theme.primary
    }
    Item {
        id: box
        objectName: "responsiveContent"
        visible: layout.screenWidth > 0
        width: layout.scaledWidth
        height: layout.scaledHeight
        x: (wrapper.width - layout.screenWidth) / 2
        y: 0
        transformOrigin: Item.TopLeft
        scale: layout.contentScale
    }
}
