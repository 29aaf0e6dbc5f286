import QtQuick
import Lumivo

// The movies of one provider category (ClassicCategoryPage).
ClassicCategoryPage {
    objectName: "moviesScreen"
    series: false
}
