import QtQuick
import QtQuick.Controls.Basic
import Tovren

// The short notice at the bottom ("Copied"), centred.
Rectangle {
    id: notice
    objectName: "copiedNotice"
    property string text
    visible: text !== ""
    anchors { horizontalCenter: parent.horizontalCenter; bottom: parent.bottom; bottomMargin: 24 }
    width: Math.min(parent.width - 40, label.implicitWidth + 40)
    height: label.implicitHeight + 20
    radius: 10
    color: "#E6202030"
    Label {
        id: label
        anchors.centerIn: parent
        width: Math.min(implicitWidth, notice.parent.width - 60)
        text: notice.text
        color: "#FFFFFF"
        font.pixelSize: 14
        font.family: Loc.language === "fa" || Loc.language === "ar" ? "yekanbakh" : Qt.application.font.family
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
    }
}
