import QtQuick
import QtQuick.Controls.Basic
import Tovren.Shell
import Tovren.Components
import Tovren.Connection.Browse

// Where the service sees the client from.
Item {
    id: screen
    objectName: "Location"
    property LocationState screenState

    readonly property string images: "file:" + Assets.path + "/images/"

    Component.onCompleted: if (screenState) screenState.start()

    Rectangle { anchors.fill: parent; color: Theme.primary }
    Image {
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: parent.height * 0.45
        source: screen.images + "dotted_bg.png"
        fillMode: Image.PreserveAspectCrop
        opacity: 0.7
    }
    Image {
        anchors.fill: parent
        source: screen.images + "dot_pattern.png"
        fillMode: Image.Tile
        opacity: 0.6
    }

    Item {
        id: header
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 64
        ToolButton {
            objectName: "backButton"
            focusPolicy: Qt.NoFocus
            anchors { left: parent.left; leftMargin: 8; verticalCenter: parent.verticalCenter }
            contentItem: Label {
                textFormat: Text.PlainText
                text: "chevron_left"; font.family: Theme.iconFont; font.pixelSize: 32
                color: Theme.white; horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            background: Item {}
            onClicked: screen.screenState.goHome()
        }
        Label {
            objectName: "title"
            anchors.centerIn: parent
            text: Loc.texts.Location
            color: Theme.white
            font.pixelSize: 18
            font.bold: true
        }
    }

    Column {
        anchors { top: header.bottom; topMargin: 20; horizontalCenter: parent.horizontalCenter }
        width: Math.min(parent.width - 40, 420)
        spacing: 22

        Image {
            objectName: "locationPicture"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 150; height: 150
            source: screen.images + "location.png"
            fillMode: Image.PreserveAspectFit
        }

        Item {
            width: parent.width
            height: 40
            // Three bouncing dots, one cycle in 1400 ms, until the first answer is shown.
            Row {
                objectName: "loadingDots"
                anchors.centerIn: parent
                spacing: 8
                visible: screen.screenState && screen.screenState.loading
                Repeater {
                    model: 3
                    Rectangle {
                        required property int index
                        width: 12; height: 12; radius: Theme.radiusDot
                        color: Theme.white
                        SequentialAnimation on y {
                            running: screen.screenState && screen.screenState.loading
                            loops: Animation.Infinite
                            PauseAnimation { duration: index * 200 }
                            NumberAnimation { from: 0; to: -12; duration: 350; easing.type: Easing.OutQuad }
                            NumberAnimation { from: -12; to: 0; duration: 350; easing.type: Easing.InQuad }
                            PauseAnimation { duration: 700 - index * 200 }
                        }
                    }
                }
            }
            Label {
                objectName: "ipText"
                anchors.centerIn: parent
                visible: screen.screenState && !screen.screenState.loading
                textFormat: Text.PlainText
                text: screen.screenState ? screen.screenState.ip : ""
                color: Theme.white
                font.family: Theme.rubik
                font.pixelSize: 26
                font.bold: true
            }
        }

        Rectangle {
            width: parent.width
            height: details.implicitHeight + 16
            radius: Theme.radiusCard
            color: Qt.rgba(1, 1, 1, 0.08)
            Column {
                id: details
                x: 16; y: 8
                width: parent.width - 32
                Repeater {
                    model: [
                        { key: "Country", field: "country" },
                        { key: "City", field: "city" },
                        { key: "Region", field: "region" },
                        { key: "ISP", field: "isp" }
                    ]
                    Item {
                        required property var modelData
                        required property int index
                        width: details.width
                        height: 48
                        Label {
                            anchors { left: parent.left; verticalCenter: parent.verticalCenter }
                            textFormat: Text.PlainText
                            text: Loc.texts[modelData.key]
                            color: "#B9B8C6"
                            font.pixelSize: 15
                        }
                        Label {
                            objectName: "value_" + modelData.field
                            anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                            width: parent.width * 0.6
                            horizontalAlignment: Text.AlignRight
                            elide: Text.ElideRight
                            textFormat: Text.PlainText
                            text: screen.screenState ? screen.screenState[modelData.field] : "-"
                            color: Theme.white
                            font.family: Theme.rubik
                            font.pixelSize: 15
                        }
                        Rectangle {
                            visible: index < 3
                            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
                            height: 1
                            color: Qt.rgba(1, 1, 1, 0.1)
                        }
                    }
                }
            }
        }
    }
}
