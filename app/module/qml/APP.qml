import QtQuick
import QtQuick.Controls.Basic
import Tovren.Shell
import Tovren.Components
import Tovren.Module

// The root: one theme for every screen, the navigator's stack inside the responsive wrapper,
// then the dialogs and the busy overlay above everything.
Page {
    id: app
    objectName: "APP"
    focus: true

    readonly property color primary: Theme.primary
    readonly property bool dark: DarkMode.isDarkMode
    readonly property bool rtl: Loc.language === "fa" || Loc.language === "ar"

    font.family: Loc.fontFamily !== "" ? Loc.fontFamily : Qt.application.font.family
    font.weight: Font.Normal
    palette.window: primary
    palette.base: primary
    palette.button: primary
    palette.text: Theme.white
    palette.windowText: Theme.white
    palette.buttonText: Theme.white
    background: Rectangle { color: app.primary }

    LayoutMirroring.enabled: rtl
    LayoutMirroring.childrenInherit: true

    // The desktop's back request (the busy overlay and a shown dialog come before the screen).
    function back() { Navigator.requestBack() }
    Keys.onEscapePressed: back()
    Keys.onBackPressed: back()
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.BackButton
        z: 100
        onClicked: app.back()
    }

    // The screens and their dialogs live inside the responsive wrapper; the busy overlay covers
    // everything.
    ResponsiveWrapper {
        id: wrapper
        anchors.fill: parent

        StackView {
            id: stack
            objectName: "navigatorStack"
            anchors.fill: parent

            Connections {
                target: Navigator
                function onPushRequested(view, state, replaceAll) {
                    if (replaceAll)
                        stack.replace(null, view, { "screenState": state })
                    else
                        stack.push(view, { "screenState": state })
                    app.forceActiveFocus()
                }
                function onPopRequested() { stack.pop() }
            }
        }
        CustomDialog {
            anchors.fill: parent
            z: 200
        }
        CustomAlertDialog {
            anchors.fill: parent
            z: 200
            blurSource: stack
        }
    }
    BusyOverlay {
        anchors.fill: parent
        z: 300
    }
}
