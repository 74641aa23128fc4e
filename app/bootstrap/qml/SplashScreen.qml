import QtQuick
import QtQuick.Controls.Basic
import Tovren.Shell
import Tovren.Components
import Tovren.Bootstrap

// The first screen: the logo pulses once while the service is found; no buttons.
Item {
    id: screen
    objectName: "SplashScreen"
    property SplashScreenState screenState

    Rectangle { anchors.fill: parent; color: Theme.primary }

    Image {
        id: logo
        objectName: "splashLogo"
        width: 120
        height: 120
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.verticalCenter: parent.verticalCenter
        anchors.verticalCenterOffset: -125
        source: "file:" + Assets.path + "/images/splash_logo.png"
        sourceSize: Qt.size(240, 240)
        fillMode: Image.PreserveAspectFit
        smooth: true

        // One pulse on start: up to one and a half times the size and back.
        SequentialAnimation on scale {
            running: true
            NumberAnimation { from: 1; to: 1.5; duration: 1000; easing.type: Easing.OutCubic }
            NumberAnimation { from: 1.5; to: 1; duration: 1000; easing.type: Easing.OutCubic }
        }
    }

    Label {
        objectName: "splashTitle"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.verticalCenter: parent.verticalCenter
        anchors.verticalCenterOffset: 50
        text: Loc.texts.APPNAME
        color: Theme.white
        font.pixelSize: 40
        font.family: Theme.english
    }

    // Three dots bouncing one after another, one cycle per 1.4 s.
    Row {
        id: dots
        objectName: "splashProgress"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 25
        height: 40
        spacing: 4
        property real phase: 0
        NumberAnimation on phase {
            from: 0; to: 1; duration: 1400
            loops: Animation.Infinite
            running: screen.visible
        }
        Repeater {
            model: 3
            delegate: Item {
                required property int index
                width: 12
                height: 40
                Rectangle {
                    readonly property real local: (dots.phase - index * 0.2 + 1) % 1
                    readonly property real lift: local < 0.4 ? Math.sin(local / 0.4 * Math.PI) : 0
                    width: 12
                    height: 12
                    radius: Theme.radiusDot
                    color: Qt.rgba(1, 1, 1, 0x9E / 255)
                    anchors.horizontalCenter: parent.horizontalCenter
                    y: parent.height - height - 6 - lift * 16
                    scale: 0.7 + 0.3 * lift
                }
            }
        }
    }
}
