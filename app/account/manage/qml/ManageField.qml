import QtQuick
import QtQuick.Controls.Basic
import Tovren.Shell
import Tovren.Components
import Tovren.Account.Manage

// A text field of the account form with its icon, an optional show/hide toggle and the
// translated message of its check under it.
Column {
    id: field
    property alias text: input.text
    property string hint
    property string glyph
    property bool secret: false
    property bool shown: false
    property string errorKey
    signal toggled()
    signal edited(string text)
    spacing: 4

    Rectangle {
        width: field.width
        height: 52
        radius: Theme.radiusField
        color: Theme.field
        border.color: field.errorKey !== "" ? Theme.errorStrong : "transparent"
        Label {
            id: icon
            anchors { left: parent.left; leftMargin: 12; verticalCenter: parent.verticalCenter }
            textFormat: Text.PlainText
            text: field.glyph
            font.family: Theme.iconFont
            font.pixelSize: 22
            color: Theme.fieldText
        }
        TextField {
            id: input
            objectName: field.objectName + "Input"
            anchors { left: icon.right; leftMargin: 8; right: toggle.left; verticalCenter: parent.verticalCenter }
            placeholderText: field.hint
            placeholderTextColor: "#8C8B9A"
            color: Theme.primary
            font.pixelSize: 15
            echoMode: field.secret && !field.shown ? TextInput.Password : TextInput.Normal
            background: Item {}
            onTextEdited: field.edited(text)
        }
        AbstractButton {
            id: toggle
            objectName: field.objectName + "Toggle"
            visible: field.secret
            focusPolicy: Qt.NoFocus
            width: field.secret ? 40 : 0
            height: 40
            anchors { right: parent.right; rightMargin: 6; verticalCenter: parent.verticalCenter }
            onClicked: field.toggled()
            contentItem: Label {
                textFormat: Text.PlainText
                text: field.shown ? "visibility_off" : "visibility"
                font.family: Theme.iconFont
                font.pixelSize: 22
                color: Theme.fieldText
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            background: Item {}
        }
    }
    Label {
        objectName: field.objectName + "Error"
        visible: field.errorKey !== ""
        width: field.width
        textFormat: Text.PlainText
        text: field.errorKey === "" ? "" : (Loc.texts[field.errorKey] !== undefined ? Loc.texts[field.errorKey] : field.errorKey)
        color: "#FF8A9E"
        font.pixelSize: 12
        wrapMode: Text.Wrap
    }
}
