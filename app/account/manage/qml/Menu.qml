import QtQuick
import QtQuick.Controls.Basic
import Tovren.Shell
import Tovren.Components
import Tovren.Account.Manage

// The menu: the account, the notices, the language switch and the entries. Laid out left to
// right in every language.
Item {
    id: screen
    objectName: "Menu"
    property MenuState screenState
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
        objectName: "menuScroll"
        anchors.fill: parent
        contentHeight: column.implicitHeight + 30
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: column
            width: flick.width
            spacing: 12

            ManageTitleRow {
                width: parent.width
                title: Loc.texts.Menu
                onPressed: screen.screenState.openHome()
            }
            // A fixed box: a positioner skips an item while its opacity is 0, and the fade-in
            // would move everything below it.
            Item {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 120
                height: 120
                Image {
                    objectName: "profileImage"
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
                objectName: "accountName"
                width: parent.width - 40
                anchors.horizontalCenter: parent.horizontalCenter
                horizontalAlignment: Text.AlignHCenter
                textFormat: Text.PlainText
                text: screen.screenState ? screen.screenState.name : ""
                elide: Text.ElideRight
                maximumLineCount: 1
                color: Theme.white
                font.pixelSize: 18
                font.weight: Font.Medium
            }

            MenuCard {
                objectName: "idCard"
                glyph: "qr_code"
                title: Loc.texts.ID
                detail: screen.screenState ? screen.screenState.accountId : ""
                onClicked: screen.screenState.copyId()
            }
            MenuCard {
                objectName: "updateCard"
                visible: screen.screenState && screen.screenState.updateAvailable
                glyph: "system_update"
                swinging: true
                accent: Theme.gold
                title: Loc.texts.UpdateText + " · " + Loc.texts.UpdateNow
                detail: "v" + (screen.screenState ? screen.screenState.latestVersion : "")
                onClicked: screen.screenState.openUpdate()
            }
            MenuCard {
                objectName: "verifyCard"
                visible: screen.screenState && screen.screenState.emailUnverified
                glyph: "mark_email_unread"
                swinging: true
                accent: Theme.sky
                title: Loc.texts.VerifyEmailText
                detail: screen.screenState ? screen.screenState.email : ""
                onClicked: screen.screenState.verifyEmail()
            }

            // The language row.
            Item {
                width: parent.width - 40
                height: 52
                anchors.horizontalCenter: parent.horizontalCenter
                Label {
                    anchors { left: parent.left; verticalCenter: parent.verticalCenter }
                    text: Loc.texts.SelectLanguage
                    color: Theme.white
                    font.pixelSize: 15
                }
                ComboBox {
                    id: languageList
                    objectName: "languageList"
                    focusPolicy: Qt.NoFocus
                    anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                    width: 140
                    font.family: Theme.rubik
                    model: screen.screenState ? screen.screenState.languages : []
                    textRole: "name"
                    valueRole: "value"
                    // The active translation names its own code under "LANG".
                    currentIndex: {
                        var entries = model
                        for (var i = 0; i < entries.length; ++i)
                            if (entries[i].value === Loc.texts.LANG)
                                return i
                        return -1
                    }
                    onActivated: (index) => screen.screenState.changeLanguage(valueAt(index))
                    contentItem: Label {
                        leftPadding: 12
                        textFormat: Text.PlainText
                        text: languageList.displayText
                        color: Theme.primary
                        verticalAlignment: Text.AlignVCenter
                        font.pixelSize: 15
                        font.family: {
                            var entry = languageList.model[languageList.currentIndex]
                            return entry && entry.font !== "" ? entry.font : Theme.rubik
                        }
                    }
                    background: Rectangle { radius: Theme.radiusSmall; color: Theme.field }
                    delegate: ItemDelegate {
                        objectName: "language_" + modelData.value
                        width: languageList.width
                        contentItem: Label {
                            textFormat: Text.PlainText
                            text: modelData.name
                            color: Theme.primary
                            font.pixelSize: 15
                            font.family: modelData.font !== "" ? modelData.font : Theme.rubik
                        }
                    }
                }
            }

            Label {
                anchors.horizontalCenter: parent.horizontalCenter
                text: ". . ."
                color: Theme.dim
                font.pixelSize: 16
            }

            Repeater {
                model: screen.screenState ? screen.screenState.entries : []
                delegate: AbstractButton {
                    objectName: "entry_" + modelData.key
                    focusPolicy: Qt.NoFocus
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: column.width - 40
                    height: 48
                    onClicked: screen.screenState.activate(modelData.key)
                    background: Rectangle {
                        radius: Theme.radiusField
                        color: parent.down ? Theme.cardPressed : "#464557"
                    }
                    contentItem: Row {
                        leftPadding: 14
                        spacing: 14
                        Label {
                            anchors.verticalCenter: parent.verticalCenter
                            textFormat: Text.PlainText
                            text: modelData.icon
                            font.family: Theme.iconFont
                            font.pixelSize: 22
                            color: modelData.key === "DeleteAccount" || modelData.key === "Exit" ? "#FF7B7B" : Theme.lavender
                        }
                        Label {
                            anchors.verticalCenter: parent.verticalCenter
                            textFormat: Text.PlainText
                            text: Loc.texts[modelData.key]
                            color: Theme.white
                            font.pixelSize: 15
                        }
                    }
                }
            }

            Label {
                objectName: "appVersion"
                anchors.horizontalCenter: parent.horizontalCenter
                textFormat: Text.PlainText
                text: "v " + (screen.screenState ? screen.screenState.appVersion : "")
                color: Theme.dim
                font.pixelSize: 13
            }
            Label {
                objectName: "footerText"
                visible: screen.screenState && screen.screenState.footerText !== ""
                width: parent.width - 40
                anchors.horizontalCenter: parent.horizontalCenter
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: screen.screenState ? screen.screenState.footerText : ""
                color: Theme.dim
                font.pixelSize: 11
            }
        }
    }

    ManageNotice { text: screen.screenState ? screen.screenState.notice : "" }

    // The exit question.
    Item {
        objectName: "exitDialog"
        anchors.fill: parent
        visible: screen.screenState && screen.screenState.exitDialogOpen
        z: 10
        Rectangle {
            anchors.fill: parent
            color: Qt.rgba(0, 0, 0, 0.5)
            MouseArea { anchors.fill: parent }  // modal: taps outside do nothing
        }
        Rectangle {
            anchors.centerIn: parent
            width: parent.width - 60
            height: exitColumn.implicitHeight + 40
            radius: Theme.radiusPill
            color: Theme.white
            Column {
                id: exitColumn
                x: 20
                y: 20
                width: parent.width - 40
                spacing: 14
                Label {
                    text: Loc.texts.Exittheapp
                    color: Theme.primary
                    font.pixelSize: 18
                    font.weight: Font.Bold
                }
                Label {
                    width: parent.width
                    text: Loc.texts.Exittheapptxt
                    color: Theme.primary
                    wrapMode: Text.Wrap
                    font.pixelSize: 14
                }
                Row {
                    anchors.right: parent.right
                    spacing: 8
                    Button {
                        objectName: "exitCancel"
                        focusPolicy: Qt.NoFocus
                        flat: true
                        text: Loc.texts.Cancel
                        onClicked: screen.screenState.cancelExit()
                        contentItem: Label { text: parent.text; color: Theme.accent; font.pixelSize: 15 }
                        background: Item {}
                    }
                    Button {
                        objectName: "exitConfirm"
                        focusPolicy: Qt.NoFocus
                        flat: true
                        text: Loc.texts.Confirm
                        onClicked: screen.screenState.confirmExit()
                        contentItem: Label { text: parent.text; color: Theme.errorStrong; font.pixelSize: 15 }
                        background: Item {}
                    }
                }
            }
        }
    }
}
