import QtQuick
import QtQuick.Controls.Basic
import Tovren.Shell
import Tovren.Components
import Tovren.Account

// The password recovery screen. Laid out left to right in every language.
Item {
    id: screen
    objectName: "ForgotPassword"
    property ForgotPasswordState screenState
    LayoutMirroring.enabled: false
    LayoutMirroring.childrenInherit: true

    AccountBackground { anchors.fill: parent }
    MouseArea {
        anchors.fill: parent
        onClicked: screen.forceActiveFocus()
    }

    Flickable {
        anchors { left: parent.left; right: parent.right; top: parent.top; bottom: bottomBar.top }
        contentHeight: Math.max(height, form.implicitHeight + 40)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: form
            width: Math.min(parent.width - 48, 420)
            anchors.horizontalCenter: parent.horizontalCenter
            y: Math.max(20, (parent.height - implicitHeight) / 2)
            spacing: 14

            Image {
                anchors.horizontalCenter: parent.horizontalCenter
                source: "file:" + Assets.path + "/images/user.png"
                width: 100
                height: 100
                fillMode: Image.PreserveAspectFit
            }
            Label {
                objectName: "forgotTitle"
                anchors.horizontalCenter: parent.horizontalCenter
                color: Theme.white
                font.pixelSize: 24
                font.weight: Font.Medium
                text: Loc.texts.ForgotPassword
            }
            AccountField {
                objectName: "recoveryField"
                width: parent.width
                hint: Loc.texts.EmailUser
                icon: "email"
                text: screen.screenState ? screen.screenState.recovery : ""
                errorKey: screen.screenState ? screen.screenState.recoveryError : ""
                onEdited: (t) => screen.screenState.recovery = t
            }
            Item { width: 1; height: 6 }
            GradientButton {
                objectName: "sendPasswordButton"
                width: parent.width
                text: Loc.texts.SendPassword
                onClicked: {
                    screen.forceActiveFocus()
                    screen.screenState.sendPassword()
                }
            }
        }
    }

    Rectangle {
        id: bottomBar
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: 56
        color: Qt.rgba(0, 0, 0, 0.2)
        Label {
            objectName: "signinLink"
            anchors.centerIn: parent
            padding: 8
            color: Theme.white
            font.pixelSize: 14
            text: Loc.texts.SignIN
            MouseArea {
                anchors.fill: parent
                onClicked: screen.screenState.signIn()
            }
        }
    }
}
