import QtQuick
import QtQuick.Controls.Basic
import Tovren.Components
import Tovren.Account.Manage

// The title row of the account screens: the title at the left and a square chevron button at
// the right, laid out left to right in every language.
Item {
    id: row
    property string title
    property string glyph: "chevron_left"
    signal pressed()
    height: 64
    LayoutMirroring.enabled: false
    LayoutMirroring.childrenInherit: true

    Label {
        objectName: "screenTitle"
        anchors { left: parent.left; leftMargin: 20; verticalCenter: parent.verticalCenter }
        textFormat: Text.PlainText
        text: row.title
        color: Theme.white
        font.pixelSize: 22
        font.weight: Font.Bold
    }
    AbstractButton {
        objectName: "chevronButton"
        focusPolicy: Qt.NoFocus
        anchors { right: parent.right; rightMargin: 20; verticalCenter: parent.verticalCenter }
        width: 40
        height: 40
        onClicked: row.pressed()
        background: Rectangle {
            radius: Theme.radiusSmall
            color: parent.down ? Theme.accentPressed : "#4A495A"
            border.color: Theme.cardBorder
        }
        contentItem: Label {
            textFormat: Text.PlainText
            text: row.glyph
            font.family: Theme.iconFont
            font.pixelSize: 26
            color: Theme.white
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
    }
}
