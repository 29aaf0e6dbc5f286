import QtQuick
import Lumivo

// The live TV destination: one list's channels by category, with guide lines and
// quality badges. Everything it decides lives in LiveTvState; this file binds and calls.
LPage {
    id: page
    objectName: "catalogLiveScreen"
    // The account data map of the page's maker (the shell or the classic main menu).
    property var config: ({})
    // The width of the whole window decides the layout, not the room the shell leaves.
    readonly property real windowWidth: Window.width > 0 ? Window.width : width
    readonly property bool wide: windowWidth >= 760
    pageState: live

    function handleBack() {
        for (const choice of [listChoice, categoryChoice]) {
            if (choice.opened) {
                choice.close()
                return true
            }
        }
        return false
    }

    LiveTvState {
        id: live
        config: page.config
        onScrollToTopRequested: channelList.positionViewAtBeginning()
        onFocusRowRequested: (index) => page.focusRow(index)
    }
    Component.onCompleted: live.start()

    // Back from the player: the row of the last channel played shows third from the top
    // and takes the focus once the page is shown again.
    function focusRow(index) {
        const extent = live.rowExtent
        const most = Math.max(0, channelList.contentHeight - channelList.height)
        channelList.contentY = channelList.originY + Math.max(0, Math.min((index - 2) * extent, most))
        Qt.callLater(() => {
            if (live.closed)
                return
            const row = channelList.itemAtIndex(index)
            if (row)
                row.forceActiveFocus()
        })
    }

    // The first rows take the focus when nothing on the page has it yet.
    function focusFirstRow() {
        if (channelList.count === 0 || page.Window.activeFocusItem !== page)
            return
        const row = channelList.itemAtIndex(0)
        if (row)
            row.forceActiveFocus()
    }

    Item {
        id: appBar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 64

        LText {
            anchors.left: parent.left
            anchors.leftMargin: Theme.pageInset
            anchors.right: listChoice.visible ? listChoice.left : parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            text: S.t.live
            textStyle: Theme.headlineSmall
        }
        LiveChoice {
            id: listChoice
            objectName: "listChoice"
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, 320)
            overlay: page
            visible: live.phase === LiveTvState.Ready && live.sourceCount >= 2
            model: live.sourceChoices
            currentLabel: live.sourceName
            onChosen: (key) => live.selectSource(Number(key))
        }
    }

    Item {
        id: body
        anchors.top: appBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        LumivoLoading {
            anchors.fill: parent
            visible: live.phase === LiveTvState.Loading
        }

        LumivoMessage {
            objectName: "noListsState"
            anchors.fill: parent
            visible: live.phase === LiveTvState.NoLists || live.phase === LiveTvState.Failed
            focus: visible
            icon: live.phase === LiveTvState.Failed ? "error" : "lists"
            isError: live.phase === LiveTvState.Failed
            title: live.phase === LiveTvState.Failed ? live.loadError
                                                     : "No hay listas en este dispositivo."
            actionLabel: live.phase === LiveTvState.Failed ? "Reintentar" : "Ir a Mis listas"
            onAction: live.phase === LiveTvState.Failed ? live.retry() : live.openLists()
        }

        LiveCategoryList {
            id: categoryList
            objectName: "categoryList"
            visible: live.phase === LiveTvState.Ready && page.wide
            anchors.left: parent.left
            anchors.leftMargin: Math.max(8, Theme.pageInset - 12)
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 12
            width: 280
            model: live.categories
            onChosen: (key) => live.selectCategory(key)
        }

        LiveChoice {
            id: categoryChoice
            objectName: "categoryChoice"
            visible: live.phase === LiveTvState.Ready && !page.wide
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: Theme.pageInset
            anchors.rightMargin: Theme.pageInset
            anchors.top: parent.top
            overlay: page
            model: live.categories
            currentLabel: live.categoryLabel
            onChosen: (key) => live.selectCategory(key)
        }

        Item {
            id: channelArea
            visible: live.phase === LiveTvState.Ready
            anchors.left: page.wide ? categoryList.right : parent.left
            anchors.leftMargin: page.wide ? 12 : Theme.pageInset - 12
            anchors.right: parent.right
            anchors.rightMargin: Math.max(8, Theme.pageInset - 12)
            anchors.top: page.wide ? parent.top : categoryChoice.bottom
            anchors.topMargin: page.wide ? 0 : 12
            anchors.bottom: parent.bottom

            Item {
                id: explanation
                anchors.left: parent.left
                anchors.right: parent.right
                visible: live.explanation !== ""
                height: visible ? explanationText.implicitHeight + 12 : 0
                LText {
                    id: explanationText
                    objectName: "bestExplanation"
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.leftMargin: 12
                    anchors.rightMargin: 12
                    text: live.explanation
                    textStyle: Theme.bodySmall
                    color: Theme.textSecondary
                    wrapMode: Text.Wrap
                    elide: Text.ElideNone
                }
            }

            LumivoMessage {
                objectName: "channelsEmpty"
                anchors.top: explanation.bottom
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                visible: channelList.count === 0 && !live.loading
                icon: live.loadError !== "" ? "error"
                      : live.category === "__favoritos__" ? "star_outline"
                      : live.category === "__mejor__" ? "refresh" : "tv"
                isError: live.loadError !== ""
                title: live.loadError !== "" ? live.loadError : live.emptyText
                actionLabel: live.loadError !== "" ? "Reintentar" : ""
                onAction: live.retry()
            }

            ListView {
                id: channelList
                objectName: "channelList"
                anchors.top: explanation.bottom
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                clip: true
                keyNavigationEnabled: false
                boundsBehavior: Flickable.StopAtBounds
                cacheBuffer: live.rowExtent * 4
                reuseItems: true
                model: live.channels
                Focus.group: true
                Focus.restoreLast: true

                onCountChanged: Qt.callLater(page.focusFirstRow)
                // Near the end, the next page comes in.
                onContentYChanged: {
                    if (contentY - originY > contentHeight - height - 600)
                        live.loadMore()
                }

                delegate: LiveChannelRow {
                    width: ListView.view.width
                    liveState: live
                    Component.onCompleted: live.rowBuilt(index)
                    ListView.onReused: live.rowBuilt(index)
                }

                footer: Item {
                    width: ListView.view.width
                    height: live.loadError !== "" && channelList.count > 0 ? 72 : 0
                    visible: height > 0
                    Row {
                        anchors.centerIn: parent
                        spacing: 16
                        LText {
                            anchors.verticalCenter: parent.verticalCenter
                            text: live.loadError
                            color: Theme.textSecondary
                        }
                        LButton {
                            kind: "outlined"
                            text: "Reintentar"
                            onTapped: live.retry()
                        }
                    }
                }
            }
        }
    }
}
