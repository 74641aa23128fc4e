import QtQuick
import QtQuick.Controls.Basic
import Tovren.Shell
import Tovren.Components
import Tovren.Connection.Browse

// The server list: automatic mode first, then one expanding card per group.
Item {
    id: screen
    objectName: "Server"
    property ServerState screenState

    readonly property string images: "file:" + Assets.path + "/images/"

    function toneColor(tone, selected) {
        var c = tone === "green" ? "#2E9E5B" : tone === "amber" ? "#E0A100"
              : tone === "red" ? "#D8433B" : "#8E8E99"
        return selected ? Qt.darker(c, 1.35) : c
    }

    Component.onCompleted: if (screenState) screenState.start()

    Item {
        id: content
        anchors.fill: parent

        Rectangle { anchors.fill: parent; color: Theme.primary }
        Image {
            anchors.fill: parent
            source: screen.images + "dot_pattern.png"
            fillMode: Image.Tile
            opacity: 0.6
        }

        // Header: back, title, guide and reload.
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
                text: Loc.texts.SelectServer
                color: Theme.white
                font.pixelSize: 18
                font.bold: true
            }
            Row {
                anchors { right: parent.right; rightMargin: 8; verticalCenter: parent.verticalCenter }
                spacing: 2
                ToolButton {
                    objectName: "reloadButton"
                    focusPolicy: Qt.NoFocus
                    visible: screen.screenState && screen.screenState.reloadVisible
                    contentItem: Label {
                        textFormat: Text.PlainText
                        text: "refresh"; font.family: Theme.iconFont; font.pixelSize: 26
                        color: Theme.white; horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                    background: Item {}
                    onClicked: screen.screenState.reload()
                }
                ToolButton {
                    objectName: "guideButton"
                    focusPolicy: Qt.NoFocus
                    contentItem: Label {
                        textFormat: Text.PlainText
                        text: "help_outline"; font.family: Theme.iconFont; font.pixelSize: 26
                        color: Theme.white; horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                    background: Item {}
                    onClicked: screen.screenState.showDataAlert()
                }
            }
        }

        // Nothing offered.
        Column {
            objectName: "emptyView"
            visible: screen.screenState && screen.screenState.empty
            anchors.centerIn: parent
            spacing: 18
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 120; height: 120; radius: 60
                color: Qt.rgba(1, 1, 1, 0.08)
                Image {
                    anchors.centerIn: parent
                    width: 64; height: 64
                    source: screen.images + "attention.png"
                    fillMode: Image.PreserveAspectFit
                }
            }
            Label {
                objectName: "emptyText"
                anchors.horizontalCenter: parent.horizontalCenter
                text: Loc.texts.NotFoundServer
                color: Theme.white
                font.pixelSize: 16
            }
        }

        Flickable {
            id: list
            objectName: "serverList"
            visible: screen.screenState && !screen.screenState.empty
            anchors { left: parent.left; right: parent.right; top: header.bottom; bottom: parent.bottom }
            anchors.margins: 14
            anchors.topMargin: 4
            contentHeight: rows.implicitHeight + 20
            clip: true
            boundsBehavior: Flickable.StopAtBounds

            Column {
                id: rows
                width: list.width
                spacing: 10

                // Automatic mode.
                Rectangle {
                    objectName: "autoRow"
                    width: parent.width
                    height: 58
                    radius: Theme.radiusField
                    readonly property bool selected: screen.screenState && screen.screenState.autoSelected
                    color: selected ? Theme.accent : Qt.rgba(1, 1, 1, 0.1)
                    border.color: selected ? "#A7A2FF" : "transparent"
                    Image {
                        id: autoIcon
                        anchors { left: parent.left; leftMargin: 14; verticalCenter: parent.verticalCenter }
                        width: 34; height: 34
                        source: screen.images + "auto.png"
                        fillMode: Image.PreserveAspectFit
                    }
                    Label {
                        anchors { left: autoIcon.right; leftMargin: 12; verticalCenter: parent.verticalCenter }
                        text: Loc.texts.Automode
                        color: Theme.white
                        font.pixelSize: 16
                    }
                    MouseArea { anchors.fill: parent; onClicked: screen.screenState.pick("0") }
                }

                Repeater {
                    model: screen.screenState ? screen.screenState.cards : []
                    delegate: Rectangle {
                        id: card
                        required property var modelData
                        objectName: "group_" + modelData.name
                        width: rows.width
                        height: cardColumn.implicitHeight
                        radius: Theme.radiusField
                        color: Qt.rgba(1, 1, 1, 0.1)
                        clip: true

                        Column {
                            id: cardColumn
                            width: parent.width

                            Item {
                                objectName: "groupHeader_" + card.modelData.name
                                width: parent.width
                                height: 58
                                Image {
                                    id: groupFlag
                                    anchors { left: parent.left; leftMargin: 14; verticalCenter: parent.verticalCenter }
                                    width: 36; height: 27
                                    fillMode: Image.PreserveAspectFit
                                    source: { screen.screenState.flagRevision; return screen.screenState.flagSource(card.modelData.icon) }
                                }
                                Label {
                                    anchors { left: groupFlag.right; leftMargin: 12; right: countBadge.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
                                    textFormat: Text.PlainText
                                    text: card.modelData.caption
                                    color: Theme.white
                                    font.pixelSize: 16
                                    elide: Text.ElideRight
                                }
                                Rectangle {
                                    id: countBadge
                                    anchors { right: chevron.left; rightMargin: 6; verticalCenter: parent.verticalCenter }
                                    width: Math.max(26, countText.implicitWidth + 14); height: 22; radius: 11
                                    color: Theme.accent
                                    Label {
                                        id: countText
                                        anchors.centerIn: parent
                                        textFormat: Text.PlainText
                                        text: card.modelData.count
                                        color: Theme.white
                                        font.pixelSize: 12
                                    }
                                }
                                Label {
                                    id: chevron
                                    anchors { right: parent.right; rightMargin: 10; verticalCenter: parent.verticalCenter }
                                    textFormat: Text.PlainText
                                    text: card.modelData.expanded ? "expand_less" : "expand_more"
                                    font.family: Theme.iconFont; font.pixelSize: 24
                                    color: Theme.white
                                }
                                MouseArea {
                                    anchors.fill: parent
                                    onClicked: screen.screenState.toggleGroup(card.modelData.name)
                                }
                            }

                            // Dashed separator, then the group's servers.
                            Row {
                                visible: card.modelData.expanded
                                x: 14
                                spacing: 4
                                Repeater {
                                    model: Math.max(0, Math.floor((card.width - 28) / 8))
                                    Rectangle { width: 4; height: 1; color: Qt.rgba(1, 1, 1, 0.35) }
                                }
                            }
                            Repeater {
                                model: card.modelData.expanded ? card.modelData.servers : []
                                delegate: Rectangle {
                                    id: serverRow
                                    required property var modelData
                                    objectName: "server_" + modelData.id
                                    x: 6
                                    width: card.width - 12
                                    height: 52
                                    radius: Theme.radiusSmall
                                    color: modelData.selected ? Theme.accent : "transparent"
                                    Image {
                                        id: rowFlag
                                        anchors { left: parent.left; leftMargin: 10; verticalCenter: parent.verticalCenter }
                                        width: 30; height: 22
                                        fillMode: Image.PreserveAspectFit
                                        source: { screen.screenState.flagRevision; return screen.screenState.flagSource(serverRow.modelData.icon) }
                                    }
                                    Label {
                                        anchors { left: rowFlag.right; leftMargin: 10; right: badgeRow.left; rightMargin: 6; verticalCenter: parent.verticalCenter }
                                        textFormat: Text.PlainText
                                        text: serverRow.modelData.name
                                        color: Theme.white
                                        font.pixelSize: 15
                                        elide: Text.ElideRight
                                    }
                                    Row {
                                        id: badgeRow
                                        anchors { right: parent.right; rightMargin: 10; verticalCenter: parent.verticalCenter }
                                        spacing: 5
                                        Rectangle {
                                            objectName: "ping_" + serverRow.modelData.id
                                            visible: serverRow.modelData.pingText !== ""
                                            anchors.verticalCenter: parent.verticalCenter
                                            width: pingLabel.implicitWidth + 12; height: 20; radius: Theme.radiusSmall
                                            color: screen.toneColor(serverRow.modelData.pingTone, serverRow.modelData.selected)
                                            Label {
                                                id: pingLabel
                                                anchors.centerIn: parent
                                                textFormat: Text.PlainText
                                                text: serverRow.modelData.pingText
                                                color: Theme.white
                                                font.family: Theme.rubik
                                                font.pixelSize: 11
                                            }
                                        }
                                        Repeater {
                                            model: serverRow.modelData.badges
                                            Image {
                                                required property string modelData
                                                anchors.verticalCenter: parent.verticalCenter
                                                width: 22; height: 22
                                                source: screen.images + modelData
                                                fillMode: Image.PreserveAspectFit
                                            }
                                        }
                                    }
                                    MouseArea {
                                        anchors.fill: parent
                                        onClicked: screen.screenState.pick(serverRow.modelData.id)
                                    }
                                }
                            }
                            Item { visible: card.modelData.expanded; width: 1; height: 6 }
                        }
                    }
                }
            }
        }
    }

    // The guide: what each badge means, over a blurred copy of the screen.
    Item {
        id: guide
        objectName: "guideDialog"
        anchors.fill: parent
        visible: screen.screenState && screen.screenState.guideOpen

        BackdropBlur {
            anchors.fill: parent
            source: content
            active: guide.visible
            radius: 24
        }
        Rectangle { anchors.fill: parent; color: Qt.rgba(0, 0, 0, 0.25) }
        MouseArea {
            objectName: "guideBarrier"
            anchors.fill: parent
            onClicked: screen.screenState.closeDataAlert()
        }
        Rectangle {
            anchors.centerIn: parent
            width: Math.min(parent.width - 40, 400)
            height: guideColumn.implicitHeight + 30
            radius: Theme.radiusDialog
            color: Theme.white
            MouseArea { anchors.fill: parent }  // taps on the card stay off the barrier
            Column {
                id: guideColumn
                x: 18; y: 15
                width: parent.width - 36
                spacing: 12
                Label {
                    objectName: "guideTitle"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: Loc.texts.Guide
                    color: Theme.primary
                    font.pixelSize: 17
                    font.bold: true
                }
                Repeater {
                    model: screen.screenState ? screen.screenState.guideRows : []
                    Row {
                        required property var modelData
                        width: guideColumn.width
                        spacing: 12
                        Image {
                            width: 26; height: 26
                            anchors.verticalCenter: parent.verticalCenter
                            source: screen.images + modelData.image
                            fillMode: Image.PreserveAspectFit
                        }
                        Label {
                            width: parent.width - 38
                            anchors.verticalCenter: parent.verticalCenter
                            wrapMode: Text.Wrap
                            textFormat: Text.PlainText
                            text: Loc.texts[modelData.key]
                            color: Theme.primary
                            font.pixelSize: 14
                        }
                    }
                }
            }
        }
    }

    BrowseUpdating {
        anchors.fill: parent
        shown: screen.screenState && screen.screenState.updating
    }
}
