import QtQuick
import QtQuick.Controls.Basic
import Tovren.Shell
import Tovren.Components
import Tovren.Components.Country

// The searchable country list, over a blurred copy of the screen. Shown while `dialogState` is
// set; a row tap chooses, a tap beside the card dismisses. Always left to right.
Item {
    id: root
    objectName: "countryPicker"
    property CountryPickerDialogState dialogState
    property Item blurSource
    property string searchHint
    // Dialog style.
    property color backgroundColor: Theme.white
    property color textColor: Theme.primary
    property color dividerColor: Qt.rgba(0, 0, 0, 0.12)
    property real preferredWidth: 400
    signal dismissed()
    readonly property bool shown: dialogState !== null
    visible: shown
    LayoutMirroring.enabled: false
    LayoutMirroring.childrenInherit: true

    onShownChanged: {
        search.text = ""
        if (shown)
            search.forceActiveFocus()
    }

    BackdropBlur {
        anchors.fill: parent
        source: root.blurSource
        active: root.shown
        radius: 20  // about a sigma of 10
    }
    MouseArea {
        objectName: "countryPickerBarrier"
        anchors.fill: parent
        enabled: root.shown
        onClicked: root.dismissed()
    }

    Rectangle {
        id: card
        objectName: "countryPickerCard"
        readonly property real inset: root.width > root.preferredWidth + 80
                                      ? (root.width - root.preferredWidth) / 2 : 40
        x: inset
        width: root.width - 2 * inset
        height: root.height * 0.66 + 20
        anchors.verticalCenter: parent.verticalCenter
        radius: Theme.radiusDialog
        color: root.backgroundColor
        MouseArea { anchors.fill: parent }  // taps on the card stay off the barrier

        Column {
            anchors { fill: parent; margins: 10 }
            spacing: 5

            TextField {
                id: search
                objectName: "countrySearch"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                color: Theme.primary
                font.pixelSize: 15
                font.weight: Font.Normal
                placeholderText: root.searchHint
                placeholderTextColor: Qt.rgba(0.23, 0.23, 0.28, 0.5)
                background: Rectangle {
                    radius: Theme.radiusSmall
                    color: "#F2F2F5"
                    border.width: 1
                    border.color: search.activeFocus ? Theme.periwinkle : Theme.divider
                }
                onTextChanged: if (root.dialogState) root.dialogState.search(text)
            }
            ListView {
                id: list
                objectName: "countryList"
                width: parent.width
                height: parent.height - search.height - 5
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                model: root.dialogState ? root.dialogState.filteredCountries : []
                delegate: Column {
                    required property var modelData
                    required property int index
                    width: list.width
                    Rectangle {
                        visible: index > 0
                        width: parent.width
                        height: 1
                        color: root.dividerColor
                    }
                    Rectangle {
                        objectName: "countryRow_" + modelData.code
                        width: parent.width
                        height: 40
                        color: rowTap.pressed ? Theme.rowPressed : "transparent"
                        Row {
                            anchors { left: parent.left; leftMargin: 4; verticalCenter: parent.verticalCenter }
                            spacing: 12
                            Image {
                                anchors.verticalCenter: parent.verticalCenter
                                width: 22
                                height: 16
                                fillMode: Image.PreserveAspectFit
                                source: "file:" + Assets.path + "/flags/" + modelData.flag
                            }
                            Label {
                                anchors.verticalCenter: parent.verticalCenter
                                color: root.textColor
                                font.pixelSize: 15
                                textFormat: Text.PlainText
                                text: modelData.name
                            }
                        }
                        MouseArea {
                            id: rowTap
                            anchors.fill: parent
                            onClicked: root.dialogState.choose(index)
                        }
                    }
                }
            }
        }
    }
}
