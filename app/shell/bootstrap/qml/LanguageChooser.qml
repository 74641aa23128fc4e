import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Tovren

// The list of languages, each in its own name and script.
Popup {
    id: chooser
    objectName: "languageChooser"
    property var languages: []
    signal chosen(string code)

    modal: true
    anchors.centerIn: T.Overlay.overlay
    width: Math.min(parent ? parent.width * 0.85 : 300, 340)
    padding: 16
    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.26) }
    background: Rectangle { radius: 14; color: "#FFFFFF" }

    contentItem: Column {
        spacing: 4
        Label {
            objectName: "chooserTitle"
            text: Loc.texts.SelectLanguage
            color: "#3B3A48"
            font.pixelSize: 17
            bottomPadding: 8
        }
        Repeater {
            model: chooser.languages
            delegate: ItemDelegate {
                objectName: "langEntry_" + modelData.code
                focusPolicy: Qt.NoFocus  // keys stay with the screen (Escape is its back request)
                width: chooser.availableWidth
                height: 44
                contentItem: Label {
                    text: modelData.name
                    color: "#3B3A48"
                    font.pixelSize: 16
                    font.family: modelData.font !== "" ? modelData.font : Qt.application.font.family
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: {
                    chooser.chosen(modelData.code)
                    chooser.close()
                }
            }
        }
    }
}
