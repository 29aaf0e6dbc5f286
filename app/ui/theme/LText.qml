import QtQuick
import Lumivo

// Text in one of the theme's styles. Texts that come from providers stay plain text.
Text {
    property var textStyle: Theme.bodyMedium
    font.pixelSize: textStyle.size
    font.weight: textStyle.weight
    lineHeight: textStyle.lineHeight
    color: textStyle.color
    textFormat: Text.PlainText
    elide: Text.ElideRight
    wrapMode: Text.NoWrap
}
