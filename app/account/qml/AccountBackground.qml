import QtQuick
import Tovren.Shell
import Tovren.Components
import Tovren.Account

// The account screens' backdrop: the dark ground, the dotted glow over the upper half and the
// white dot pattern repeated over everything.
Item {
    Rectangle { anchors.fill: parent; color: Theme.primary }
    Image {
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: parent.height / 2
        source: "file:" + Assets.path + "/images/dotted_bg.png"
        fillMode: Image.PreserveAspectCrop
    }
    Image {
        anchors.fill: parent
        source: "file:" + Assets.path + "/images/dot_white_pattern.png"
        fillMode: Image.Tile
    }
}
