import QtQuick
import QtQuick.Controls.Basic
import Tovren.Shell
import Tovren.Components
import Tovren.Components.Country

// The one-line country field: flag and English name, a location pin at the end. A tap opens the
// picker (the owner shows `CountryPickerDialog` for the field's dialog state).
Item {
    id: root
    property IntlCountryFieldState field
    // Decoration given by the owner.
    property color boxColor: Theme.field
    property real radius: Theme.radiusField
    property color textColor: Theme.primary
    property int textSize: 15
    property real padding: 0
    property string searchHint
    implicitHeight: 50
    height: 50
    LayoutMirroring.enabled: false
    LayoutMirroring.childrenInherit: true

    Rectangle {
        id: box
        anchors.fill: parent
        radius: root.radius
        color: root.boxColor
        clip: true

        Rectangle {
            anchors.fill: parent
            radius: root.radius
            color: Qt.rgba(1, 1, 1, 0.12)
            visible: tap.pressed
        }
        Row {
            anchors { left: parent.left; leftMargin: root.padding + 10; verticalCenter: parent.verticalCenter }
            spacing: 8
            Image {
                objectName: "countryFlag"
                anchors.verticalCenter: parent.verticalCenter
                width: 32
                height: 24
                fillMode: Image.PreserveAspectFit
                source: root.field ? "file:" + Assets.path + "/flags/" + root.field.flag : ""
            }
            Label {
                objectName: "countryName"
                anchors.verticalCenter: parent.verticalCenter
                width: box.width - 2 * root.padding - 10 - 32 - 8 - 8 - 24 - 12 - 8
                color: root.textColor
                font.pixelSize: root.textSize
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 9
                textFormat: Text.PlainText
                text: root.field ? root.field.name : ""
            }
        }
        Label {
            anchors { right: parent.right; rightMargin: root.padding + 12; verticalCenter: parent.verticalCenter }
            font.family: Theme.iconFont
            font.pixelSize: 24
            color: "#9EFFFFFF"
            text: "location_on"
        }
        MouseArea {
            id: tap
            objectName: "countryFieldTap"
            anchors.fill: parent
            onClicked: if (root.field) root.field.openPicker()
        }
    }
}
