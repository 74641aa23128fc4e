import QtQuick
import QtQuick.Controls.Basic
import Tovren.Shell
import Tovren.Components
import Tovren.Account.Manage

// The packages on sale, their benefits and "Continue".
Item {
    id: screen
    objectName: "Package"
    property PackageState screenState
    readonly property bool ready: screenState && screenState.loaded
    readonly property bool hasPackages: screenState && screenState.packages.length > 0

    Rectangle { anchors.fill: parent; color: Theme.primary }
    Image {
        anchors.fill: parent
        source: "file:" + Assets.path + "/images/dot_pattern.png"
        fillMode: Image.Tile
        opacity: 0.5
    }

    ManageTitleRow {
        id: titleRow
        anchors { left: parent.left; right: parent.right; top: parent.top }
        title: Loc.texts.BuyPremium
        onPressed: screen.screenState.close()
    }

    Flickable {
        id: flick
        visible: screen.ready && screen.hasPackages
        anchors { left: parent.left; right: parent.right; top: titleRow.bottom; bottom: bar.top }
        contentHeight: column.implicitHeight + 20
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column
            width: flick.width
            spacing: 15

            Grid {
                id: grid
                objectName: "packageGrid"
                anchors.horizontalCenter: parent.horizontalCenter
                columns: 2
                spacing: 15
                readonly property real tileWidth: (column.width - 40 - spacing) / 2
                Repeater {
                    model: screen.screenState ? screen.screenState.packages : []
                    delegate: AbstractButton {
                        id: tile
                        objectName: "package_" + modelData.id
                        readonly property bool chosen: screen.screenState.selectedId === modelData.id
                        focusPolicy: Qt.NoFocus
                        width: grid.tileWidth
                        height: width * 0.9
                        onClicked: screen.screenState.select(modelData.id)
                        background: Rectangle {
                            radius: Theme.radiusCard
                            color: tile.chosen ? Theme.accent : Theme.card
                            border.color: tile.chosen ? Theme.lavender : Theme.cardBorder
                            border.width: tile.chosen ? 2 : 1
                            Image {
                                anchors.fill: parent
                                source: "file:" + Assets.path + "/images/pattern_s.png"
                                fillMode: Image.PreserveAspectCrop
                                opacity: 0.25
                            }
                        }
                        contentItem: Column {
                            spacing: 4
                            topPadding: 6
                            Image {
                                anchors.horizontalCenter: parent.horizontalCenter
                                source: "file:" + Assets.path + "/images/king.png"
                                width: 40
                                height: 40
                                fillMode: Image.PreserveAspectFit
                                opacity: tile.chosen ? 1 : 0.6
                            }
                            Row {
                                anchors.horizontalCenter: parent.horizontalCenter
                                spacing: 4
                                Label {
                                    objectName: "price_" + modelData.id
                                    textFormat: Text.PlainText
                                    text: modelData.price
                                    color: Theme.white
                                    font.pixelSize: 17
                                    font.weight: Font.Bold
                                }
                                Label {
                                    visible: modelData.punit !== ""
                                    anchors.baseline: parent.children[0].baseline
                                    textFormat: Text.PlainText
                                    text: modelData.punit === "" ? "" : (Loc.texts[modelData.punit] !== undefined ? Loc.texts[modelData.punit] : modelData.punit)
                                    color: Theme.cardText
                                    font.pixelSize: 12
                                }
                            }
                            Label {
                                width: tile.width - 16
                                anchors.horizontalCenter: parent.horizontalCenter
                                horizontalAlignment: Text.AlignHCenter
                                textFormat: Text.PlainText
                                text: modelData.name
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                color: Theme.white
                                font.pixelSize: 14
                            }
                            Label {
                                visible: modelData.description !== ""
                                width: tile.width - 16
                                anchors.horizontalCenter: parent.horizontalCenter
                                horizontalAlignment: Text.AlignHCenter
                                textFormat: Text.PlainText
                                text: modelData.description
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                color: "#C9C8D6"
                                font.pixelSize: 12
                            }
                        }
                    }
                }
            }

            Label {
                x: 20
                text: Loc.texts.PaySubTextHead
                color: Theme.white
                font.pixelSize: 17
                font.weight: Font.Bold
            }
            Repeater {
                objectName: "featureLines"
                model: {
                    var lines = [
                        { glyph: "speed", text: Loc.texts.PaySubText1 },
                        { glyph: "bolt", text: Loc.texts.PaySubText2 },
                        { glyph: "shield", text: Loc.texts.PaySubText3 }
                    ]
                    if (screen.screenState && screen.screenState.icn === "I")
                        lines.push({ glyph: "credit_card", text: "\u067e\u0631\u062f\u0627\u062e\u062a \u0631\u06cc\u0627\u0644\u06cc \u0648 \u0641\u0639\u0627\u0644\u0633\u0627\u0632\u06cc \u0622\u0646\u06cc \u0627\u0634\u062a\u0631\u0627\u06a9" })
                    else
                        lines.push({ glyph: "info", text: Loc.texts.OnTimePaymentInfo },
                                   { glyph: "info", text: Loc.texts.OnTimePaymentFreeInfo })
                    return lines
                }
                delegate: Row {
                    objectName: "feature_" + index
                    x: 20
                    width: column.width - 40
                    spacing: 10
                    Label {
                        textFormat: Text.PlainText
                        text: modelData.glyph
                        font.family: Theme.iconFont
                        font.pixelSize: 20
                        color: Theme.lavender
                    }
                    Label {
                        objectName: "featureText"
                        width: parent.width - 30
                        textFormat: Text.PlainText
                        text: modelData.text
                        wrapMode: Text.Wrap
                        color: "#E6E5F0"
                        font.pixelSize: 14
                    }
                }
            }
        }
    }

    // The bottom bar with "Continue".
    Item {
        id: bar
        visible: screen.ready && screen.hasPackages
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: visible ? 84 : 0
        GradientButton {
            objectName: "continueButton"
            anchors.centerIn: parent
            width: Math.min(400, screen.width * 0.7)
            text: Loc.texts.Continue
            onClicked: screen.screenState.continueButton()
        }
    }

    // Loaded, but nothing on sale.
    Column {
        objectName: "storeEmpty"
        visible: screen.ready && !screen.hasPackages
        anchors.centerIn: parent
        width: parent.width - 60
        spacing: 16
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 120
            height: 120
            radius: 60
            color: Theme.card
            Image {
                anchors.centerIn: parent
                source: "file:" + Assets.path + "/images/attention.png"
                width: 80
                height: 80
                fillMode: Image.PreserveAspectFit
            }
        }
        Label {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: Loc.texts.StoreErr
            color: Theme.white
            font.pixelSize: 15
        }
    }
}
