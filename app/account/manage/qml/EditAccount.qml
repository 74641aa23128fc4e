import QtQuick
import QtQuick.Controls.Basic
import Tovren.Shell
import Tovren.Components
import Tovren.Account.Manage

// The account form. Laid out left to right in every language.
Item {
    id: screen
    objectName: "EditAccount"
    property EditAccountState screenState
    LayoutMirroring.enabled: false
    LayoutMirroring.childrenInherit: true

    Rectangle { anchors.fill: parent; color: Theme.primary }
    Image {
        anchors.fill: parent
        source: "file:" + Assets.path + "/images/dot_pattern.png"
        fillMode: Image.Tile
        opacity: 0.5
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentHeight: column.implicitHeight + 30
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column
            width: flick.width
            spacing: 14

            ManageTitleRow {
                width: parent.width
                title: Loc.texts.EditAccount
                onPressed: screen.screenState.close()
            }
            // A fixed box: a positioner skips an item while its opacity is 0, and the fade-in
            // would move everything below it.
            Item {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 120
                height: 120
                Image {
                    anchors.centerIn: parent
                    source: "file:" + Assets.path + "/images/profile.png"
                    width: 120
                    height: 120
                    fillMode: Image.PreserveAspectFit
                    opacity: 0
                    NumberAnimation on opacity { from: 0; to: 1; duration: 2000 }
                }
            }
            Label {
                objectName: "userName"
                anchors.horizontalCenter: parent.horizontalCenter
                textFormat: Text.PlainText
                text: screen.screenState ? screen.screenState.userName : ""
                color: Theme.white
                font.pixelSize: 18
                font.weight: Font.Medium
            }
            Label {
                objectName: "verifiedEmail"
                visible: screen.screenState && screen.screenState.emailVerified && screen.screenState.email !== ""
                width: parent.width - 40
                anchors.horizontalCenter: parent.horizontalCenter
                horizontalAlignment: Text.AlignHCenter
                textFormat: Text.PlainText
                text: screen.screenState ? screen.screenState.email.toUpperCase() : ""
                elide: Text.ElideRight
                maximumLineCount: 1
                color: Theme.lavender
                font.pixelSize: 14
            }
            ManageField {
                objectName: "emailField"
                visible: screen.screenState && !screen.screenState.emailVerified
                width: Math.min(400, parent.width - 40)
                anchors.horizontalCenter: parent.horizontalCenter
                hint: Loc.texts.EmailOP
                glyph: "email"
                text: screen.screenState ? screen.screenState.emailField : ""
                errorKey: screen.screenState ? screen.screenState.emailError : ""
                onEdited: (value) => screen.screenState.emailField = value
            }
            ManageField {
                objectName: "passwordField"
                width: Math.min(400, parent.width - 40)
                anchors.horizontalCenter: parent.horizontalCenter
                hint: Loc.texts.NewPassword
                glyph: "lock"
                secret: true
                shown: screen.screenState && screen.screenState.passwordShown
                text: screen.screenState ? screen.screenState.password : ""
                errorKey: screen.screenState ? screen.screenState.passwordError : ""
                onEdited: (value) => screen.screenState.password = value
                onToggled: screen.screenState.passwordShown = !screen.screenState.passwordShown
            }
            ManageField {
                objectName: "repeatField"
                width: Math.min(400, parent.width - 40)
                anchors.horizontalCenter: parent.horizontalCenter
                hint: Loc.texts.ReNewPassword
                glyph: "lock"
                secret: true
                shown: screen.screenState && screen.screenState.repeatShown
                text: screen.screenState ? screen.screenState.repeat : ""
                errorKey: screen.screenState ? screen.screenState.repeatError : ""
                onEdited: (value) => screen.screenState.repeat = value
                onToggled: screen.screenState.repeatShown = !screen.screenState.repeatShown
            }
            GradientButton {
                objectName: "editAccountButton"
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(400, parent.width - 40)
                text: Loc.texts.EditAccount
                onClicked: {
                    screen.forceActiveFocus()  // the keyboard focus leaves the fields
                    screen.screenState.submit()
                }
            }
        }
    }
}
