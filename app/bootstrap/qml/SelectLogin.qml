import QtQuick
import QtQuick.Controls.Basic
import Tovren.Shell
import Tovren.Components
import Tovren.Bootstrap

// The sign-in choice. Laid out left to right in every language.
Item {
    id: screen
    objectName: "SelectLogin"
    property SelectLoginState screenState
    LayoutMirroring.enabled: false
    LayoutMirroring.childrenInherit: true

    Rectangle { anchors.fill: parent; color: Theme.primary }
    Image {
        anchors.fill: parent
        source: "file:" + Assets.path + "/images/dot_white_pattern.png"
        fillMode: Image.Tile
    }

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 360)
        spacing: 14

        Image {
            objectName: "selectLoginLogo"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 100
            height: 100
            source: "file:" + Assets.path + "/images/splash_logo.png"
            sourceSize: Qt.size(200, 200)
            fillMode: Image.PreserveAspectFit
        }
        Label {
            objectName: "selectLoginTitle"
            anchors.horizontalCenter: parent.horizontalCenter
            text: Loc.texts.APPNAME
            color: Theme.white
            font.pixelSize: 25
            font.family: Theme.english
        }
        Label {
            objectName: "selectLoginText"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: Loc.texts.SignUpText
            color: Theme.muted
            font.pixelSize: 14
        }
        Item { width: 1; height: 20 }
        GradientButton {
            objectName: "signinButton"
            width: parent.width
            height: 50
            text: Loc.texts.SignIN
            onClicked: screen.screenState.signinButton()
        }
        // Outlined: a gradient ring around the background colour.
        AbstractButton {
            id: signup
            objectName: "signupButton"
            focusPolicy: Qt.NoFocus  // keys stay with the screen (Escape is its back request)
            width: parent.width
            height: 50
            text: Loc.texts.SignUP
            onClicked: screen.screenState.signupButton()
            background: Item {
                AccentFill { anchors.fill: parent; radius: Theme.radiusPill }
                Rectangle {
                    anchors.fill: parent
                    anchors.margins: 2
                    radius: 18
                    color: signup.down ? "#4A4958" : Theme.primary
                }
            }
            contentItem: Label {
                textFormat: Text.PlainText
                text: signup.text
                color: Theme.white
                font.pixelSize: 15
                font.weight: Font.Medium
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
        }
    }
}
