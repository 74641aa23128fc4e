import QtQuick
import QtQuick.Controls.Basic
import Tovren

// The message card of the dialog service, slid up from the bottom over a half-transparent barrier.
Item {
    id: root
    objectName: "customDialog"
    visible: Dialogs.open || slide.running
    readonly property bool slideRunning: slide.running

    Rectangle {
        objectName: "dialogBarrier"
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 128 / 255)
        opacity: Dialogs.open ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 200 } }
        MouseArea {
            anchors.fill: parent
            enabled: Dialogs.open
            onClicked: Dialogs.tapBarrier()
        }
    }

    Rectangle {
        id: card
        objectName: "dialogCard"
        width: parent.width - 32
        height: column.implicitHeight + 40
        x: 16
        y: Dialogs.open ? parent.height - height - 16 : parent.height
        radius: 16
        color: "#FFFFFF"
        Behavior on y { NumberAnimation { id: slide; duration: Dialogs.slideMs; easing.type: Easing.OutCubic } }
        MouseArea { anchors.fill: parent; enabled: Dialogs.open }  // taps on the card do not reach the barrier

        Column {
            id: column
            anchors.centerIn: parent
            width: parent.width - 40
            spacing: 16

            Label {
                objectName: "dialogIcon"
                anchors.horizontalCenter: parent.horizontalCenter
                font.family: "Material Icons"
                font.pixelSize: 48
                color: "#E5534B"
                text: Dialogs.icon
            }
            Label {
                objectName: "dialogMessage"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                color: "#3B3A48"
                font.pixelSize: 15
                text: Dialogs.message
            }
            Button {
                objectName: "dialogButton"
                focusPolicy: Qt.NoFocus  // keys stay with the screen (Escape is its back request)
                anchors.horizontalCenter: parent.horizontalCenter
                width: parent.width * 0.6
                height: 44
                text: Dialogs.buttonText
                onClicked: Dialogs.pressButton()
                background: Rectangle { radius: 10; color: "#3B3A48" }
                contentItem: Label {
                    text: parent.text
                    color: "#FFFFFF"
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
            }
        }
    }
}
