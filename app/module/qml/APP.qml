import QtQuick
import QtQuick.Controls.Basic
import Tovren

// The root: one theme for every screen, the navigator's stack and the message dialog above it.
Page {
    id: app
    objectName: "APP"
    focus: true

    readonly property color primary: "#3B3A48"
    readonly property bool dark: DarkMode.isDarkMode

    font.family: Loc.fontFamily !== "" ? Loc.fontFamily : Qt.application.font.family
    font.weight: Font.Normal
    palette.window: primary
    palette.base: primary
    palette.button: primary
    palette.text: dark ? "#FFFFFF" : "#FFFFFF"
    palette.windowText: "#FFFFFF"
    palette.buttonText: "#FFFFFF"
    background: Rectangle { color: app.primary }

    StackView {
        id: stack
        objectName: "navigatorStack"
        anchors.fill: parent
        focus: true

        Connections {
            target: Navigator
            function onPushRequested(view, state, replaceAll) {
                if (replaceAll)
                    stack.replace(null, view, { "screenState": state })
                else
                    stack.push(view, { "screenState": state })
            }
            function onPopRequested() { stack.pop() }
        }
    }

    CustomDialog {
        anchors.fill: parent
    }
}
