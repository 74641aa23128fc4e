import QtQuick
import QtQuick.Controls.Basic
import Tovren.Shell
import Tovren.Components

// The message card: slid up from one full height below to its place at the bottom centre, over a
// black barrier at alpha 128. A round gradient badge with the icon overlaps the card's top edge.
Item {
    id: root
    objectName: "customDialog"
    readonly property bool shown: Dialogs.open && Dialogs.kind === "message"
    visible: shown || slide.running
    readonly property bool slideRunning: slide.running

    Rectangle {
        objectName: "dialogBarrier"
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 128 / 255)
        opacity: root.shown ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: Dialogs.slideMs } }
        MouseArea {
            anchors.fill: parent
            enabled: root.shown
            onClicked: Dialogs.tapBarrier()
        }
    }

    Item {
        id: dialog
        objectName: "dialogBox"
        x: 20
        width: parent.width - 40
        height: card.y + card.height
        y: root.shown ? parent.height - height : parent.height
        Behavior on y { NumberAnimation { id: slide; duration: Dialogs.slideMs; easing.type: Easing.OutCubic } }

        Item {
            id: card
            objectName: "dialogCard"
            y: 40
            width: parent.width
            height: column.implicitHeight + 60
            // White with rounded top corners and square bottom corners.
            Rectangle { anchors.fill: parent; radius: Theme.radiusSheet; color: Theme.white }
            Rectangle { anchors { left: parent.left; right: parent.right; bottom: parent.bottom } height: 20; color: Theme.white }
            MouseArea { anchors.fill: parent; enabled: root.shown }  // taps on the card stay off the barrier

            Column {
                id: column
                x: 20
                y: 60
                width: parent.width - 40
                spacing: 20
                Label {
                    objectName: "dialogMessage"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    color: Theme.primary
                    font.pixelSize: 15
                    textFormat: Text.PlainText
                    text: Dialogs.message
                }
                Item {
                    width: parent.width
                    height: button.height + 20
                    GradientButton {
                        id: button
                        objectName: "dialogButton"
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: root.width / 2
                        text: Dialogs.buttonText
                        onClicked: Dialogs.pressButton()
                    }
                }
            }
        }

        AccentFill {
            id: badge
            objectName: "dialogBadge"
            anchors.horizontalCenter: parent.horizontalCenter
            y: 0
            width: 80
            height: 80
            radius: 40
            Label {
                objectName: "dialogIcon"
                anchors.centerIn: parent
                font.family: Theme.iconFont
                font.pixelSize: 45
                color: Theme.white
                textFormat: Text.PlainText
                text: Dialogs.icon
            }
        }
    }
}
