import QtQuick
import Lumivo

// The series of one provider category (ClassicCategoryPage).
ClassicCategoryPage {
    objectName: "seriesScreen"
    series: true
}
