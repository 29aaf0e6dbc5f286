import QtQuick
import Lumivo

// One movie: its backdrop behind everything, the poster beside the title, facts,
// progress, the play buttons and the provider's plot, cast and director. Every decision
// lives in MovieDetailState; this file binds and calls.
LPage {
    id: page
    objectName: "movieDetailPage"
    // The movie's catalog item, as the catalog actions push the page.
    property var item
    pageState: movie

    MovieDetailState {
        id: movie
        item: page.item
    }
    Component.onCompleted: movie.load()

    Rectangle {
        anchors.fill: parent
        color: Theme.background
    }

    LumivoLoading {
        objectName: "movieLoading"
        anchors.fill: parent
        visible: !movie.ready && movie.failure === ""
    }

    LumivoMessage {
        objectName: "movieFailure"
        anchors.fill: parent
        visible: movie.failure !== ""
        icon: "error"
        isError: true
        title: movie.failure
    }

    Item {
        id: content
        anchors.fill: parent
        visible: movie.ready

        LumivoImage {
            objectName: "movieBackdrop"
            anchors.fill: parent
            visible: movie.backdrop !== ""
            opacity: 0.25
            url: movie.backdrop
            fit: "cover"
            placeholderIcon: "image"
        }
        Rectangle {
            anchors.fill: parent
            gradient: Gradient {
                GradientStop { position: 0.0; color: Qt.rgba(Theme.background.r, Theme.background.g, Theme.background.b, 0.4) }
                GradientStop { position: 1.0; color: Theme.background }
            }
        }

        Flickable {
            id: scroller
            objectName: "movieScroller"
            anchors.fill: parent
            contentWidth: width
            contentHeight: body.implicitHeight + 2 * Theme.pageInset + topBar.height
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            // The play button takes the focus while the page has no size yet, and centring
            // it then aims past the content's end; the content never rests beyond it.
            readonly property real lastY: Math.max(0, contentHeight - height)
            onContentYChanged: if (contentY > lastY) contentY = lastY
            onLastYChanged: if (contentY > lastY) contentY = lastY

            Row {
                id: body
                x: Theme.pageInset
                y: Theme.pageInset + topBar.height
                width: scroller.width - 2 * Theme.pageInset
                spacing: 32

                RoundedClip {
                    id: posterBox
                    radius: 12
                    width: Math.round(1.4 * Theme.posterWidth)
                    height: Math.round(width * 1.5)
                    LumivoImage {
                        objectName: "moviePoster"
                        anchors.fill: parent
                        url: movie.poster
                        fit: "cover"
                        placeholderIcon: "movie"
                    }
                }

                Column {
                    id: details
                    width: body.width - posterBox.width - body.spacing
                    spacing: 16

                    LText {
                        objectName: "movieTitle"
                        width: parent.width
                        text: movie.title
                        textStyle: Theme.headlineMedium
                        wrapMode: Text.Wrap
                        maximumLineCount: 3
                    }
                    LText {
                        objectName: "movieFacts"
                        width: parent.width
                        visible: movie.facts !== ""
                        text: movie.facts
                        textStyle: Theme.bodyLarge
                        color: Theme.textSecondary
                        wrapMode: Text.Wrap
                    }
                    LProgress {
                        objectName: "movieProgress"
                        visible: movie.resumable
                        width: 280
                        height: 4
                        value: movie.progress
                    }

                    Flow {
                        id: buttons
                        width: parent.width
                        spacing: 12

                        LButton {
                            id: playButton
                            objectName: "moviePlay"
                            kind: "filled"
                            iconName: "play"
                            text: movie.resumable ? S.t.resume + " (" + movie.resumeTime + ")"
                                                  : S.t.play
                            focus: true
                            autofocus: true
                            onTapped: movie.play()
                        }
                        LButton {
                            objectName: "movieFromStart"
                            visible: movie.resumable
                            kind: "outlined"
                            iconName: "replay"
                            text: S.t.fromStart
                            onTapped: movie.playFromStart()
                        }
                        LButton {
                            objectName: "movieFavorite"
                            kind: "outlined"
                            iconName: movie.favorite ? "favorite" : "favorite_outline"
                            iconColor: movie.favorite ? Theme.primary : Theme.onSurface
                            text: movie.favorite ? S.t.removeFav : S.t.addFav
                            onTapped: movie.toggleFavorite()
                        }
                    }

                    LProgress {
                        objectName: "movieDetailsLoading"
                        visible: movie.loading
                        size: 24
                    }
                    LText {
                        objectName: "moviePlot"
                        width: parent.width
                        visible: !movie.loading
                        text: movie.plot !== "" ? movie.plot : S.t.noInfo
                        textStyle: Theme.bodyLarge
                        color: Theme.textSecondary
                        wrapMode: Text.Wrap
                        elide: Text.ElideNone
                    }
                    LText {
                        objectName: "movieCast"
                        width: parent.width
                        visible: movie.cast !== ""
                        text: "Reparto: " + movie.cast
                        textStyle: Theme.bodyMedium
                        wrapMode: Text.Wrap
                        elide: Text.ElideNone
                    }
                    LText {
                        objectName: "movieDirector"
                        width: parent.width
                        visible: movie.director !== ""
                        text: "Dirección: " + movie.director
                        textStyle: Theme.bodyMedium
                        wrapMode: Text.Wrap
                        elide: Text.ElideNone
                    }
                }
            }
        }

        // Drawn over the content, which scrolls beneath it.
        Item {
            id: topBar
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            height: 56
            LButton {
                objectName: "movieBack"
                anchors.left: parent.left
                anchors.leftMargin: Theme.pageInset / 2
                anchors.verticalCenter: parent.verticalCenter
                kind: "icon"
                iconName: "back"
                semanticLabel: "Volver"
                onTapped: Navigator.back()
            }
        }
    }
}
