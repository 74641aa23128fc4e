import QtQuick
import QtQuick.Controls.Basic
import Tovren.Components
import Tovren.Account.Manage

// A card of the menu and the profile: an icon, a title and a detail line.
AbstractButton {
    id: card
    property string glyph
    property string title
    property string detail
    property color accent: Theme.lavender
    property color detailColor: Theme.white
    property bool swinging: false
    focusPolicy: Qt.NoFocus
    anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
    width: parent ? parent.width - 40 : 300
    implicitHeight: Math.max(60, texts.implicitHeight + 24)

    background: Rectangle {
        radius: Theme.radiusCard
        color: card.down ? Theme.cardPressed : Theme.card
        border.color: Theme.cardBorder
    }
    contentItem: Item {
        Label {
            id: icon
            anchors { left: parent.left; leftMargin: 14; verticalCenter: parent.verticalCenter }
            textFormat: Text.PlainText
            text: card.glyph
            font.family: Theme.iconFont
            font.pixelSize: 28
            color: card.accent
            transformOrigin: Item.Center
            SequentialAnimation on rotation {
                running: card.swinging && card.visible && card.Window.window !== null
                         && card.Window.window.visible
                loops: Animation.Infinite
                NumberAnimation { from: -12; to: 12; duration: 600; easing.type: Easing.InOutQuad }
                NumberAnimation { from: 12; to: -12; duration: 600; easing.type: Easing.InOutQuad }
            }
        }
        Column {
            id: texts
            anchors { left: icon.right; leftMargin: 14; right: parent.right; rightMargin: 14; verticalCenter: parent.verticalCenter }
            spacing: 3
            Label {
                width: parent.width
                textFormat: Text.PlainText
                text: card.title
                color: Theme.cardText
                font.pixelSize: 13
                wrapMode: Text.Wrap
            }
            Label {
                objectName: card.objectName + "Detail"
                width: parent.width
                textFormat: Text.PlainText
                text: card.detail
                color: card.detailColor
                font.pixelSize: 15
                font.weight: Font.Medium
                elide: Text.ElideRight
            }
        }
    }
}
