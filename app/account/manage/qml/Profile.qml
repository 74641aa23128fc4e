import QtQuick
import QtQuick.Controls.Basic
import Tovren.Shell
import Tovren.Components
import Tovren.Account.Manage

// The account as the stored document describes it.
Item {
    id: screen
    objectName: "Profile"
    property ProfileState screenState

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
            spacing: 12

            ManageTitleRow {
                width: parent.width
                title: Loc.texts.Profile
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
                    source: "file:" + Assets.path + "/images/splash_logo.png"
                    width: 120
                    height: 120
                    fillMode: Image.PreserveAspectFit
                    opacity: 0
                    NumberAnimation on opacity { from: 0; to: 1; duration: 2000 }
                }
            }
            MenuCard {
                objectName: "nameCard"
                glyph: "badge"
                title: Loc.texts.FullName
                detail: screen.screenState ? screen.screenState.name : ""
            }
            MenuCard {
                objectName: "userNameCard"
                glyph: "person"
                title: Loc.texts.Username
                detail: screen.screenState ? screen.screenState.userName : ""
            }
            MenuCard {
                objectName: "idCard"
                glyph: "qr_code"
                title: Loc.texts.ID
                detail: screen.screenState ? screen.screenState.accountId : ""
                onClicked: screen.screenState.copyId()
            }
            MenuCard {
                objectName: "subscriptionCard"
                visible: screen.screenState && screen.screenState.subscriptionShown
                glyph: "workspace_premium"
                accent: detailColor
                detailColor: screen.screenState && screen.screenState.pending === "true" ? Theme.sky : Theme.gold
                title: Loc.texts.Subscription
                detail: screen.screenState ? screen.screenState.subscription : ""
            }
            MenuCard {
                objectName: "trafficCard"
                glyph: "data_usage"
                title: Loc.texts.ConsumeTraffic
                detail: screen.screenState ? screen.screenState.traffic : ""
            }
        }
    }

    ManageNotice { text: screen.screenState ? screen.screenState.notice : "" }
}
