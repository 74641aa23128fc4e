import QtQuick
import QtQuick.Controls.Basic
import Tovren.Shell
import Tovren.Components
import Tovren.Bootstrap

// The language screen. Laid out left to right in every language.
Item {
    id: screen
    objectName: "SelectLang"
    property SelectLangState screenState
    focus: true
    LayoutMirroring.enabled: false
    LayoutMirroring.childrenInherit: true

    Rectangle { anchors.fill: parent; color: Theme.primary }
    Image {
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: parent.height * 0.52
        source: "file:" + Assets.path + "/images/dotted_bg.png"
        fillMode: Image.PreserveAspectCrop
    }
    Image {
        anchors { left: parent.left; right: parent.right; top: parent.top }
        source: "file:" + Assets.path + "/images/top_pattern.png"
        fillMode: Image.PreserveAspectFit
    }
    Image {
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        source: "file:" + Assets.path + "/images/bottom_pattern.png"
        fillMode: Image.PreserveAspectFit
    }
    Image {
        anchors.fill: parent
        source: "file:" + Assets.path + "/images/dot_white_pattern.png"
        fillMode: Image.Tile
    }

    Column {
        anchors.centerIn: parent
        width: parent.width

        Image {
            objectName: "langImage"
            anchors.horizontalCenter: parent.horizontalCenter
            source: "file:" + Assets.path + "/images/lang.png"
            width: 140
            height: 140
            fillMode: Image.PreserveAspectFit
        }
        Item { width: 1; height: 100 }
        Rectangle {
            id: box
            objectName: "languageBox"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.max(300, Math.min(400, screen.width * 0.85))
            height: 65
            radius: Theme.radiusField
            color: Theme.field

            Label {
                objectName: "languageBoxText"
                anchors { left: parent.left; leftMargin: 20; verticalCenter: parent.verticalCenter }
                color: Theme.primary
                font.pixelSize: 16
                font.family: screen.screenState && (screen.screenState.lang === "fa" || screen.screenState.lang === "ar")
                             ? Theme.persian : (Loc.fontFamily !== "" ? Loc.fontFamily : Qt.application.font.family)
                textFormat: Text.PlainText
                text: screen.screenState && screen.screenState.pickedName !== ""
                      ? screen.screenState.pickedName : Loc.texts.SelectLanguage
            }
            Label {
                anchors { right: parent.right; rightMargin: 20; verticalCenter: parent.verticalCenter }
                font.family: Theme.iconFont
                font.pixelSize: 26
                color: Theme.primary
                text: "language"
            }
            MouseArea {
                objectName: "languageBoxArea"
                anchors.fill: parent
                onClicked: screen.screenState.openChooser()
            }
        }
        Item { width: 1; height: 50 }
        Button {
            objectName: "continueButton"
            focusPolicy: Qt.NoFocus  // keys stay with the screen (Escape is its back request)
            anchors.horizontalCenter: parent.horizontalCenter
            width: screen.width * 0.65
            height: 50
            text: Loc.texts.Continue
            onClicked: screen.screenState.langCheck()
            background: Rectangle { radius: Theme.radiusField; color: parent.down ? Theme.accentPressed : Theme.accent }
            contentItem: Label {
                textFormat: Text.PlainText
                text: parent.text
                color: Theme.white
                font.pixelSize: 17
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
        }
    }
}
