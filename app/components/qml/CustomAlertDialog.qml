import QtQuick
import QtQuick.Controls.Basic
import Tovren.Shell
import Tovren.Components

// The chooser: a white card listing the options over a blurred copy of the screen. A tapped row
// goes to its owner, which decides whether the chooser closes.
Item {
    id: root
    objectName: "customAlertDialog"
    // The screen content to blur behind the card.
    property Item blurSource
    readonly property bool shown: Dialogs.open && Dialogs.kind === "chooser"
    visible: shown

    BackdropBlur {
        anchors.fill: parent
        source: root.blurSource
        active: root.shown
        radius: 20  // about a sigma of 10
    }
    MouseArea {
        objectName: "chooserBarrier"
        anchors.fill: parent
        enabled: root.shown
        onClicked: Dialogs.tapBarrier()
    }

    Rectangle {
        id: card
        objectName: "chooserCard"
        anchors.centerIn: parent
        width: Math.max(300, Math.min(400, root.width * 0.85))
        height: column.implicitHeight
        radius: Theme.radiusDialog
        color: Theme.white
        clip: true
        MouseArea { anchors.fill: parent }  // taps on the card stay off the barrier

        Column {
            id: column
            width: parent.width
            Item { width: 1; height: 15 }
            Label {
                objectName: "chooserTitle"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                color: Qt.rgba(0, 0, 0, 0.54)
                font.pixelSize: 16
                textFormat: Text.PlainText
                text: Dialogs.title
            }
            Item { width: 1; height: 15 }
            Rectangle { width: parent.width; height: 1; color: Theme.divider }
            Repeater {
                model: Dialogs.items
                delegate: Column {
                    required property var modelData
                    required property int index
                    width: column.width
                    Rectangle {
                        visible: index > 0
                        width: parent.width
                        height: 1
                        color: Qt.rgba(0, 0, 0, 0.12)
                    }
                    Rectangle {
                        objectName: "chooserRow_" + modelData.value
                        width: parent.width
                        height: 65
                        radius: index === Dialogs.items.length - 1 ? 15 : 0
                        color: rowArea.pressed ? Theme.rowPressed : "transparent"
                        Label {
                            anchors.centerIn: parent
                            padding: 20
                            color: Theme.primary
                            font.pixelSize: 16
                            font.family: modelData.font ? modelData.font : Qt.application.font.family
                            textFormat: Text.PlainText
                            text: modelData.name
                        }
                        MouseArea {
                            id: rowArea
                            anchors.fill: parent
                            onClicked: if (root.shown) Dialogs.choose(index)
                        }
                    }
                }
            }
        }
    }
}
