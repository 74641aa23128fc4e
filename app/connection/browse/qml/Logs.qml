import QtQuick
import QtQuick.Controls.Basic
import Tovren.Shell
import Tovren.Components
import Tovren.Connection.Browse

// The core's log, newest line at the bottom. Left to right in every language.
Item {
    id: screen
    objectName: "Logs"
    property LogsState screenState
    LayoutMirroring.enabled: false
    LayoutMirroring.childrenInherit: true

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
            text: "LOG"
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
                objectName: "followButton"
                focusPolicy: Qt.NoFocus
                contentItem: Label {
                    textFormat: Text.PlainText
                    text: screen.screenState && screen.screenState.following ? "stop" : "play_arrow"
                    font.family: Theme.iconFont; font.pixelSize: 26
                    color: Theme.white; horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Item {}
                onClicked: screen.screenState.followButton()
            }
            ToolButton {
                objectName: "clearButton"
                focusPolicy: Qt.NoFocus
                contentItem: Label {
                    textFormat: Text.PlainText
                    text: "cleaning_services"; font.family: Theme.iconFont; font.pixelSize: 24
                    color: Theme.white; horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Item {}
                onClicked: screen.screenState.clearButton()
            }
        }
    }

    ListView {
        id: lines
        objectName: "logLines"
        anchors { left: parent.left; right: parent.right; top: header.bottom; bottom: parent.bottom }
        anchors.margins: 12
        anchors.topMargin: 0
        clip: true
        spacing: 2
        boundsBehavior: Flickable.StopAtBounds
        model: screen.screenState ? screen.screenState.lineModel : null
        // Follows the newest line unless the user scrolled up to read.
        property bool atEnd: true
        onMovementEnded: atEnd = lines.atYEnd
        function follow() { if (atEnd) Qt.callLater(lines.positionViewAtEnd) }
        // Lines arrive in place (the count can stay at its cap), so the model's own signals.
        Connections {
            target: lines.model
            ignoreUnknownSignals: true
            function onRowsInserted() { lines.follow() }
            function onModelReset() { lines.follow() }
        }
        delegate: Rectangle {
            required property string line
            required property int index
            objectName: "logLine_" + index
            width: lines.width
            height: lineText.implicitHeight + 10
            radius: Theme.radiusDot
            color: lineArea.pressed ? Qt.rgba(1, 1, 1, 0.16) : Qt.rgba(1, 1, 1, 0.05)
            Text {
                id: lineText
                x: 8; y: 5
                width: parent.width - 16
                text: line
                textFormat: Text.PlainText
                wrapMode: Text.WrapAnywhere
                horizontalAlignment: Text.AlignLeft
                color: Theme.field
                font.family: Theme.rubik
                font.pixelSize: 12
            }
            MouseArea {
                id: lineArea
                anchors.fill: parent
                onClicked: screen.screenState._copyToClipboard(line)
            }
        }
    }

    // The short "Copied" message at the bottom.
    Rectangle {
        objectName: "copiedNotice"
        visible: screen.screenState && screen.screenState.notice !== ""
        anchors { horizontalCenter: parent.horizontalCenter; bottom: parent.bottom; bottomMargin: 28 }
        width: noticeText.implicitWidth + 32
        height: 38
        radius: 19
        color: "#222129"
        Label {
            id: noticeText
            anchors.centerIn: parent
            horizontalAlignment: Text.AlignHCenter
            textFormat: Text.PlainText
            text: screen.screenState ? screen.screenState.notice : ""
            color: Theme.white
            font.pixelSize: 14
            font.family: screen.screenState && screen.screenState.noticeFont !== ""
                         ? screen.screenState.noticeFont : Qt.application.font.family
        }
    }

    BrowseUpdating {
        anchors.fill: parent
        shown: screen.screenState && screen.screenState.updating
    }
}
