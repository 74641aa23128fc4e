import QtQuick
import QtQuick.Controls.Basic
import Tovren.Shell
import Tovren.Components
import Tovren.Account.Manage

// The support channels, two tiles a row.
Item {
    id: screen
    objectName: "Contact"
    property ContactState screenState

    Rectangle { anchors.fill: parent; color: Theme.primary }
    Image {
        anchors.fill: parent
        source: "file:" + Assets.path + "/images/dot_pattern.png"
        fillMode: Image.Tile
        opacity: 0.5
    }

    ManageTitleRow {
        id: titleRow
        anchors { left: parent.left; right: parent.right; top: parent.top }
        title: Loc.texts.Contactus
        onPressed: screen.screenState.close()
    }

    Flickable {
        anchors { left: parent.left; right: parent.right; top: titleRow.bottom; bottom: parent.bottom }
        contentHeight: grid.implicitHeight + 30
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Grid {
            id: grid
            objectName: "contactGrid"
            x: 20
            y: 10
            columns: 2
            spacing: 15
            readonly property real tileWidth: (screen.width - 40 - spacing) / 2
            Repeater {
                model: screen.screenState ? screen.screenState.tiles : []
                delegate: AbstractButton {
                    objectName: "tile_" + modelData.key
                    focusPolicy: Qt.NoFocus
                    width: grid.tileWidth
                    height: width * 0.9
                    onClicked: screen.screenState.open(modelData.key)
                    background: Rectangle {
                        radius: Theme.radiusCard
                        color: parent.down ? Theme.cardPressed : Theme.card
                        border.color: Theme.cardBorder
                        clip: true
                        Image {
                            anchors.fill: parent
                            source: "file:" + Assets.path + "/images/pattern_s.png"
                            fillMode: Image.PreserveAspectCrop
                            opacity: 0.3
                        }
                    }
                    contentItem: Item {
                        Column {
                            anchors.centerIn: parent
                            spacing: 10
                            Image {
                                anchors.horizontalCenter: parent.horizontalCenter
                                source: "file:" + Assets.path + "/images/" + modelData.image
                                width: 64
                                height: 64
                                fillMode: Image.PreserveAspectFit
                            }
                            Label {
                                anchors.horizontalCenter: parent.horizontalCenter
                                textFormat: Text.PlainText
                                text: Loc.texts[modelData.label]
                                color: Theme.white
                                font.pixelSize: 15
                            }
                        }
                    }
                }
            }
        }
    }
}
