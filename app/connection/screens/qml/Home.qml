import QtQuick
import QtQuick.Controls.Basic
import Tovren.Shell
import Tovren.Components
import Tovren.Connection.Screens

// The home screen: status, location, the power button inside its ripple, the server bar.
Item {
    id: screen
    objectName: "Home"
    property HomeState screenState
    readonly property bool connected: screenState !== null && screenState.isConnected
    // False while the power button ignores taps (an action under way and its guard after it).
    readonly property bool ready: screenState !== null && screenState.ready
    readonly property string images: "file:" + Assets.path + "/images/"

    // Background: the dot pattern repeated, the dotted glow, the patterns at top and bottom.
    // Drawn once into one texture: the ripple redraws the window every frame, and four
    // translucent layers over the whole window cost a software renderer most of its time.
    Item {
        objectName: "homeBackground"
        anchors.fill: parent
        layer.enabled: true
        layer.smooth: true
        Rectangle { anchors.fill: parent; color: Theme.primary }
        Image {
            anchors.fill: parent
            source: screen.images + "dot_pattern.png"
            fillMode: Image.Tile
        }
        Image {
            anchors { left: parent.left; right: parent.right; top: parent.top }
            height: parent.height * 0.6
            source: screen.images + "dotted_bg.png"
            // Decoded at the size it is drawn (the window is always 360 x 600), not at twice it:
            // the decoded pictures stay in memory beside their textures.
            sourceSize.height: 360
            fillMode: Image.PreserveAspectCrop
        }
        Image {
            anchors { left: parent.left; right: parent.right; top: parent.top }
            source: screen.images + "top_pattern.png"
            fillMode: Image.PreserveAspectFit
        }
        Image {
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            source: screen.images + "bottom_pattern.png"
            fillMode: Image.PreserveAspectFit
        }
    }

    // Top bar: subscription button at the start, log, reload and menu buttons at the end.
    Item {
        id: topBar
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 16 }
        height: 44

        Rectangle {
            id: subscriptionButton
            objectName: "subscriptionButton"
            anchors { left: parent.left; verticalCenter: parent.verticalCenter }
            height: 40
            width: subscriptionRow.implicitWidth + 28
            radius: Theme.radiusPill
            color: "#33FFFFFF"
            border.width: 1
            border.color: subscriptionText.color

            Row {
                id: subscriptionRow
                anchors.centerIn: parent
                spacing: 8
                Image {
                    objectName: "subscriptionIcon"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 22; height: 22
                    source: screen.screenState ? screen.images + screen.screenState.subscriptionIcon : ""
                    fillMode: Image.PreserveAspectFit
                }
                Label {
                    id: subscriptionText
                    objectName: "subscriptionText"
                    anchors.verticalCenter: parent.verticalCenter
                    font.pixelSize: 14
                    font.weight: Font.Medium
                    textFormat: Text.PlainText
                    text: screen.screenState ? screen.screenState.subscriptionText : ""
                    color: {
                        const c = screen.screenState ? screen.screenState.subscriptionColour : "grey"
                        return c === "gold" ? "#F5C04A" : c === "blue" ? Theme.sky : "#B8B8C4"
                    }
                }
            }
            MouseArea {
                anchors.fill: parent
                onClicked: screen.screenState.openSubscription()
            }
        }

        Row {
            anchors { right: parent.right; verticalCenter: parent.verticalCenter }
            spacing: 6
            RoundButton {
                objectName: "logButton"
                visible: screen.screenState !== null && screen.screenState.logFlag === "Y"
                flat: true
                font.family: Theme.iconFont
                font.pixelSize: 24
                text: "code"
                onClicked: screen.screenState.openLogs()
            }
            RoundButton {
                objectName: "reloadButton"
                visible: screen.screenState !== null && screen.screenState.reloadFlag === "Y"
                flat: true
                font.family: Theme.iconFont
                font.pixelSize: 24
                text: "refresh"
                enabled: screen.screenState !== null && !screen.screenState.updating
                onClicked: screen.screenState.uPDATEBUTTON()
            }
            RoundButton {
                objectName: "menuButton"
                flat: true
                width: 44; height: 44
                icon.source: screen.images + "menu.png"
                icon.color: "transparent"
                icon.width: 26; icon.height: 26
                onClicked: screen.screenState.openMenu()
            }
        }
    }

    Column {
        id: statusColumn
        anchors { top: topBar.bottom; topMargin: 24; horizontalCenter: parent.horizontalCenter }
        spacing: 10

        Label {
            objectName: "statusText"
            anchors.horizontalCenter: parent.horizontalCenter
            font.pixelSize: 22
            font.weight: Font.Bold
            textFormat: Text.PlainText
            text: screen.connected ? Loc.texts.Connected : Loc.texts.Disconnected
            color: screen.connected ? Theme.sky : "#8A8A98"
        }
        Row {
            objectName: "locationRow"
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 6
            Image {
                anchors.verticalCenter: parent.verticalCenter
                width: 18; height: 18
                source: screen.images + (screen.connected ? "con_location.png" : "dis_location.png")
                fillMode: Image.PreserveAspectFit
            }
            Label {
                objectName: "locationText"
                anchors.verticalCenter: parent.verticalCenter
                font.pixelSize: 14
                color: "#DADAE4"
                textFormat: Text.PlainText
                text: screen.screenState && screen.screenState.locationLabel !== ""
                      ? screen.screenState.locationLabel : Loc.texts.Location
            }
            TapHandler { onTapped: screen.screenState.openLocation() }
        }
    }

    // The power button inside the ripple of its state; switching replaces the frame, so each
    // phase starts its animation from the beginning.
    Item {
        id: powerArea
        anchors {
            top: statusColumn.bottom
            bottom: serverBar.top
            left: parent.left
            right: parent.right
        }
        Loader {
            id: waveLoader
            objectName: "powerWave"
            anchors.centerIn: parent
            width: Math.min(powerArea.width, 500)
            height: Math.min(powerArea.height, 400)
            sourceComponent: screen.connected ? onWave : offWave
        }
        Component {
            id: offWave
            OFFwave {
                childSize: 170
                PowerButton { picture: screen.images + "off.png" }
            }
        }
        Component {
            id: onWave
            ONwave {
                childSize: 170
                PowerButton { picture: screen.images + "on.png" }
            }
        }
    }

    component PowerButton: Image {
        property string picture
        objectName: "powerButton"
        anchors.fill: parent
        source: picture
        sourceSize: Qt.size(170, 170)
        fillMode: Image.PreserveAspectFit
        MouseArea {
            objectName: "powerButtonArea"
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: screen.screenState.vpn()
        }
    }

    // What the connection supervisor did on its own: moved to another server, or gave up.
    Rectangle {
        objectName: "supervisorNotice"
        anchors { bottom: serverBar.top; bottomMargin: 10; horizontalCenter: parent.horizontalCenter }
        width: parent.width * 0.8
        height: noticeText.implicitHeight + 16
        radius: Theme.radiusSheet
        color: "#5A5970"
        visible: screen.screenState !== null && screen.screenState.notice !== ""
        Label {
            id: noticeText
            objectName: "supervisorNoticeText"
            anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; margins: 10 }
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: 13
            color: Theme.white
            textFormat: Text.PlainText
            text: screen.screenState ? screen.screenState.notice : ""
        }
    }

    Rectangle {
        id: serverBar
        objectName: "serverBar"
        anchors { bottom: parent.bottom; bottomMargin: 48; horizontalCenter: parent.horizontalCenter }
        width: parent.width * 0.8
        height: 56
        radius: Theme.radiusSheet
        color: "#4A4960"

        Image {
            id: serverIcon
            anchors { left: parent.left; leftMargin: 16; verticalCenter: parent.verticalCenter }
            width: 22; height: 22
            source: screen.images + "dis_location.png"
            fillMode: Image.PreserveAspectFit
        }
        Label {
            objectName: "serverText"
            anchors {
                left: serverIcon.right; leftMargin: 12
                right: serverChevron.left; rightMargin: 8
                verticalCenter: parent.verticalCenter
            }
            elide: Text.ElideRight
            font.pixelSize: 15
            color: Theme.white
            textFormat: Text.PlainText
            text: screen.screenState ? screen.screenState.serverLabel : ""
        }
        Label {
            id: serverChevron
            anchors { right: parent.right; rightMargin: 14; verticalCenter: parent.verticalCenter }
            font.family: Theme.iconFont
            font.pixelSize: 24
            color: Theme.white
            text: "menu_open"
        }
        MouseArea {
            objectName: "serverBarArea"
            anchors.fill: parent
            onClicked: screen.screenState.openServers()
        }
    }

    // The reload button's busy indicator: holds every tap while the forced refresh runs.
    Rectangle {
        objectName: "updatingOverlay"
        anchors.fill: parent
        visible: screen.screenState !== null && screen.screenState.updating
        color: Qt.rgba(0, 0, 0, 0.6)
        MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons }
        Column {
            anchors.centerIn: parent
            spacing: 12
            BusyIndicator { anchors.horizontalCenter: parent.horizontalCenter; running: parent.visible }
            Label {
                anchors.horizontalCenter: parent.horizontalCenter
                color: Theme.white
                font.pixelSize: 15
                text: Loc.texts.Updating
            }
        }
    }
}
