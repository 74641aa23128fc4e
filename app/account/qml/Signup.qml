import QtQuick
import QtQuick.Controls.Basic
import Tovren.Shell
import Tovren.Components
import Tovren.Components.Country
import Tovren.Account

// The sign-up screen. Laid out left to right in every language.
Item {
    id: screen
    objectName: "Signup"
    property SignupState screenState
    LayoutMirroring.enabled: false
    LayoutMirroring.childrenInherit: true

    Item {
        id: content
        anchors.fill: parent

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
                spacing: 12

                Image {
                    anchors.horizontalCenter: parent.horizontalCenter
                    source: "file:" + Assets.path + "/images/user.png"
                    width: 100
                    height: 100
                    fillMode: Image.PreserveAspectFit
                }
                Label {
                    objectName: "signupTitle"
                    anchors.horizontalCenter: parent.horizontalCenter
                    color: Theme.white
                    font.pixelSize: 24
                    font.weight: Font.Medium
                    text: Loc.texts.SignUP
                }
                AccountField {
                    objectName: "fullNameField"
                    width: parent.width
                    hint: Loc.texts.FullName
                    icon: "account_circle"
                    text: screen.screenState ? screen.screenState.fullName : ""
                    errorKey: screen.screenState ? screen.screenState.fullNameError : ""
                    filter: (t) => screen.screenState.allowFullName(t)
                    onEdited: (t) => screen.screenState.fullName = t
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
                AccountField {
                    objectName: "emailField"
                    width: parent.width
                    hint: Loc.texts.EmailOP
                    icon: "email"
                    text: screen.screenState ? screen.screenState.email : ""
                    errorKey: screen.screenState ? screen.screenState.emailError : ""
                    onEdited: (t) => screen.screenState.email = t
                }
                IntlCountryField {
                    objectName: "countryField"
                    width: parent.width
                    field: screen.screenState ? screen.screenState.countryField : null
                    boxColor: Qt.rgba(1, 1, 1, 0.1)
                    radius: Theme.radiusField
                    textColor: Theme.white
                    searchHint: Loc.texts.Search
                }
                Item { width: 1; height: 4 }
                GradientButton {
                    objectName: "signupButton"
                    width: parent.width
                    text: Loc.texts.SignUP
                    onClicked: {
                        screen.forceActiveFocus()
                        screen.screenState.signUp()
                    }
                }
                Text {
                    objectName: "agreementLine"
                    visible: screen.screenState !== null && screen.screenState.webAddress !== ""
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    color: Qt.rgba(1, 1, 1, 0.8)
                    linkColor: Theme.sky
                    font.pixelSize: 13
                    textFormat: Text.StyledText
                    text: "By clicking Create account you agree our <a href=\"terms\">Terms of use</a> and <a href=\"privacy\">Privacy policy</a>"
                    onLinkActivated: (link) => link === "terms" ? screen.screenState.openTerms()
                                                                : screen.screenState.openPrivacy()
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

    // The country picker opens over this screen, with the screen blurred behind it.
    CountryPickerDialog {
        id: picker
        anchors.fill: parent
        blurSource: content
        dialogState: screen.screenState && screen.screenState.countryField
                     ? screen.screenState.countryField.dialog : null
        searchHint: Loc.texts.Search
        onDismissed: screen.screenState.countryField.pickerClosed()
    }
}
