import QtQuick
import QtQuick.Controls.Basic
import Tovren.Shell
import Tovren.Components
import Tovren.Account.Manage

// The short notice at the bottom ("Copied"), centred.
Rectangle {
    id: notice
    objectName: "copiedNotice"
    property string text
    visible: text !== ""
    anchors { horizontalCenter: parent.horizontalCenter; bottom: parent.bottom; bottomMargin: 24 }
    width: Math.min(parent.width - 40, label.implicitWidth + 40)
    height: label.implicitHeight + 20
    radius: Theme.radiusSmall
    color: "#E6202030"
    Label {
        id: label
        anchors.centerIn: parent
        width: Math.min(implicitWidth, notice.parent.width - 60)
        textFormat: Text.PlainText
        text: notice.text
        color: Theme.white
        font.pixelSize: 14
        font.family: Loc.language === "fa" || Loc.language === "ar" ? Theme.persian : Qt.application.font.family
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
    }
}
