import QtQuick
import QtQuick.Controls.Basic
import Tovren.Shell
import Tovren.Components
import Tovren.Bootstrap

// The onboarding slides. The controls run left to right in every language; the slide texts run
// in the screen's direction.
Item {
    id: screen
    objectName: "MSlider"
    property MSliderState screenState
    readonly property bool rtl: screenState !== null && screenState.direction === "rtl"
    // Mirroring aligns the texts but does not set their paragraph direction, which otherwise
    // follows the first letter: a leading right-to-left mark makes a text that starts with a
    // Latin word run right to left as a whole.
    readonly property string paragraph: rtl ? "\u200F" : ""
    LayoutMirroring.enabled: false
    LayoutMirroring.childrenInherit: true

    Rectangle { anchors.fill: parent; color: Theme.primary }

    SwipeView {
        id: slides
        objectName: "slides"
        anchors { left: parent.left; right: parent.right; top: parent.top; bottom: controls.top }
        interactive: true
        // Settling on a slide (by swipe or by the buttons).
        onCurrentIndexChanged: if (screen.screenState) screen.screenState.onTabChangeCompleted(currentIndex)

        Repeater {
            model: 3
            delegate: Item {
                id: slide
                required property int index
                objectName: "slide" + index
                Column {
                    anchors.centerIn: parent
                    width: parent.width - 40
                    spacing: 12
                    Image {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: Math.min(screen.width * 0.7, 400)
                        height: Math.min(screen.height * 0.7, 400) * 0.55
                        source: "file:" + Assets.path + "/images/slider_ico_" + (slide.index + 1) + ".png"
                        fillMode: Image.PreserveAspectFit
                    }
                    Label {
                        objectName: "slideTitle" + slide.index
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.WordWrap
                        color: Theme.white
                        font.pixelSize: 21
                        LayoutMirroring.enabled: screen.rtl
                        textFormat: Text.PlainText
                        text: screen.paragraph + (screen.screenState && slide.index < screen.screenState.titles.length
                              ? screen.screenState.titles[slide.index] : "")
                    }
                    Label {
                        objectName: "slideText" + slide.index
                        width: parent.width
                        topPadding: 10
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.WordWrap
                        color: Theme.muted
                        font.pixelSize: 15
                        LayoutMirroring.enabled: screen.rtl
                        textFormat: Text.PlainText
                        text: screen.paragraph + (screen.screenState && slide.index < screen.screenState.texts.length
                              ? screen.screenState.texts[slide.index] : "")
                    }
                }
            }
        }
    }

    Item {
        id: controls
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: 70

        ToolButton {
            objectName: "previousButton"
            focusPolicy: Qt.NoFocus
            anchors { left: parent.left; leftMargin: 12; verticalCenter: parent.verticalCenter }
            enabled: slides.currentIndex > 0
            contentItem: Label {
                text: "chevron_left"
                font.family: Theme.iconFont
                font.pixelSize: 30
                color: Theme.white
                opacity: parent.enabled ? 1 : 0.3
            }
            onClicked: slides.decrementCurrentIndex()
        }
        Row {
            objectName: "slideDots"
            anchors.centerIn: parent
            spacing: 8
            Repeater {
                model: slides.count
                delegate: Rectangle {
                    required property int index
                    readonly property bool current: index === slides.currentIndex
                    anchors.verticalCenter: parent.verticalCenter
                    width: current ? 15 : 10
                    height: width
                    radius: width / 2
                    color: current ? Theme.white : Theme.muted
                    Behavior on width { NumberAnimation { duration: 150 } }
                }
            }
        }
        ToolButton {
            objectName: slides.currentIndex === slides.count - 1 ? "doneButton" : "nextButton"
            focusPolicy: Qt.NoFocus
            anchors { right: parent.right; rightMargin: 12; verticalCenter: parent.verticalCenter }
            contentItem: Label {
                textFormat: Text.PlainText
                text: slides.currentIndex === slides.count - 1 ? "check" : "chevron_right"
                font.family: Theme.iconFont
                font.pixelSize: 30
                color: Theme.white
            }
            onClicked: {
                if (slides.currentIndex === slides.count - 1)
                    screen.screenState.onDonePress()
                else
                    slides.incrementCurrentIndex()
            }
        }
    }
}
