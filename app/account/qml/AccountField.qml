import QtQuick
import QtQuick.Controls.Basic
import Tovren.Shell
import Tovren.Components
import Tovren.Account

// A text field of the account forms: a translucent box with the hint, an icon at its end and,
// for passwords, the show/hide toggle at its start; the field's message below it. `filter`, when
// set, drops the characters the field does not take, whether typed or pasted.
Column {
    id: root
    property string text
    property string hint
    property string icon
    property bool password: false
    property bool shown: false
    property string errorKey: ""
    property var filter: null
    readonly property alias input: input
    signal edited(string text)
    signal toggled()
    spacing: 4

    Rectangle {
        width: root.width
        height: 54
        radius: Theme.radiusField
        color: Qt.rgba(1, 1, 1, 0.1)
        border.width: 1
        border.color: root.errorKey !== "" ? Theme.error : (input.activeFocus ? Qt.rgba(1, 1, 1, 0.6) : Qt.rgba(1, 1, 1, 0.2))

        Label {
            id: toggle
            objectName: root.objectName + "Toggle"
            visible: root.password
            anchors { left: parent.left; leftMargin: 12; verticalCenter: parent.verticalCenter }
            font.family: Theme.iconFont
            font.pixelSize: 22
            color: Qt.rgba(1, 1, 1, 0.62)
            textFormat: Text.PlainText
            text: root.shown ? "visibility" : "visibility_off"
            MouseArea {
                anchors.fill: parent
                anchors.margins: -8
                onClicked: root.toggled()
            }
        }
        TextField {
            id: input
            objectName: root.objectName + "Input"
            anchors {
                left: root.password ? toggle.right : parent.left
                leftMargin: root.password ? 8 : 16
                right: endIcon.left
                rightMargin: 8
                verticalCenter: parent.verticalCenter
            }
            text: root.text
            placeholderText: root.hint
            placeholderTextColor: Qt.rgba(1, 1, 1, 0.5)
            color: Theme.white
            font.pixelSize: 15
            selectByMouse: true
            echoMode: root.password && !root.shown ? TextInput.Password : TextInput.Normal
            background: Item {}
            onTextEdited: {
                if (root.filter) {
                    const kept = root.filter(text)
                    if (kept !== text) {
                        const cursor = cursorPosition - (text.length - kept.length)
                        text = kept
                        cursorPosition = Math.max(0, Math.min(cursor, kept.length))
                    }
                }
                root.edited(text)
            }
        }
        Label {
            id: endIcon
            anchors { right: parent.right; rightMargin: 14; verticalCenter: parent.verticalCenter }
            font.family: Theme.iconFont
            font.pixelSize: 22
            color: Qt.rgba(1, 1, 1, 0.62)
            textFormat: Text.PlainText
            text: root.icon
        }
    }
    Label {
        objectName: root.objectName + "Error"
        visible: root.errorKey !== ""
        width: root.width
        leftPadding: 12
        wrapMode: Text.Wrap
        color: Theme.error
        font.pixelSize: 12
        textFormat: Text.PlainText
        text: root.errorKey !== "" ? Loc.texts[root.errorKey] : ""
    }
}
