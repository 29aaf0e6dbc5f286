import QtQuick
import Lumivo

// The category section of the content home's mode: its title line with the count, then
// the categories in the provider's order as tiles in columns at most 160 wide, 15 apart
// both ways, each 1.4 times as wide as high ("Sin contenido" when there are none).
Column {
    id: section
    property string mode: "live"
    property ClassicHomeState home
    property real textScale: 1
    readonly property var categories: mode === "vod" ? home.vodCategories
                                      : mode === "series" ? home.seriesCategories
                                                          : home.liveCategories
    readonly property int columns: Math.max(1, Math.ceil((width + 15) / (160 + 15)))
    readonly property real tileWidth: (width - 15 * (columns - 1)) / columns

    spacing: 12

    HomeSectionTitle {
        title: section.mode === "vod" ? "Películas (VOD)"
               : section.mode === "series" ? "Series" : "Televisión en Directo"
        subtitle: section.categories.length + " categorías"
        textScale: section.textScale
    }
    LText {
        objectName: "noCategories"
        visible: section.categories.length === 0
        text: "Sin contenido"
        color: Qt.rgba(1, 1, 1, 0.5)
        font.pixelSize: Math.round(15 * section.textScale)
    }
    Grid {
        id: grid
        objectName: "categoryGrid"
        visible: section.categories.length > 0
        columns: section.columns
        columnSpacing: 15
        rowSpacing: 15
        Repeater {
            model: section.categories
            delegate: ClassicContentTile {
                required property var modelData
                objectName: "categoryTile"
                width: section.tileWidth
                height: section.tileWidth / 1.4
                centred: true
                nameLines: 2
                name: section.home.displayName(modelData, "category_name")
                icon: section.mode === "vod" ? "movie" : section.mode === "series" ? "series" : "live"
                textScale: section.textScale
                onTapped: section.home.openCategory(section.mode, modelData)
            }
        }
    }
}
