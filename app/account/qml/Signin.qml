import QtQuick
import QtQuick.Controls.Basic
import Tovren.Shell
import Tovren.Components
import Tovren.Account

// The sign-in screen. Laid out left to right in every language.
Item {
    id: screen
    objectName: "Signin"
    property SigninState screenState
    LayoutMirroring.enabled: false
    LayoutMirroring.childrenInherit: true

    AccountBackground { anchors.fill: parent }
    // A tap beside the fields takes the keyboard focus away.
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
                objectName: "signinTitle"
                anchors.horizontalCenter: parent.horizontalCenter
                color: Theme.white
                font.pixelSize: 24
                font.weight: Font.Medium
                text: Loc.texts.SignIN
            }
            AccountField {
                objectName: "userNameField"
                width: parent.width
                hint: Loc.texts.Username
                icon: "person"
                text: screen.screenState ? screen.screenState.userName : ""
                errorKey: screen.screenState ? screen.screenState.userNameError : ""
                filter: (t) => screen.screenState.allowUserName(t)
                onEdited: (t) => screen.screenState.userName = t
            }
            AccountField {
                objectName: "passwordField"
                width: parent.width
                hint: Loc.texts.Password
                icon: "password"
                password: true
                shown: screen.screenState ? screen.screenState.passwordShown : false
                text: screen.screenState ? screen.screenState.password : ""
                errorKey: screen.screenState ? screen.screenState.passwordError : ""
                onEdited: (t) => screen.screenState.password = t
                onToggled: screen.screenState.togglePassword()
            }
            Item { width: 1; height: 6 }
            GradientButton {
                objectName: "signinButton"
                width: parent.width
                text: Loc.texts.SignIN
                onClicked: {
                    screen.forceActiveFocus()
                    screen.screenState.signIn()
                }
            }
            Label {
                objectName: "forgotPasswordLink"
                anchors.horizontalCenter: parent.horizontalCenter
                padding: 6
                color: Qt.rgba(1, 1, 1, 0.8)
                font.pixelSize: 14
                text: Loc.texts.ForgotPassword
                MouseArea {
                    anchors.fill: parent
                    onClicked: screen.screenState.forgotPassword()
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
            objectName: "signupLink"
            anchors.centerIn: parent
            padding: 8
            color: Theme.white
            font.pixelSize: 14
            text: Loc.texts.SignupButtomText
            MouseArea {
                anchors.fill: parent
                onClicked: screen.screenState.signupButton()
            }
        }
    }
}
