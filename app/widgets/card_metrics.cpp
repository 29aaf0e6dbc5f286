/*
 * Works out card and row sizes by arithmetic on a width, fixed gaps and the theme's text lines.
 * The card heights build on the line helpers, which go through lineOf(), and rowHeight() adds
 * heading and padding to a finished card height. What the cards draw has to match these sums, or
 * rows laid out beforehand get the wrong height.
 */
#include "widgets/card_metrics.h"

#include "ui/theme/theme.h"

#include <QJSEngine>

#include <cmath>

namespace lumivo {

namespace {

// A style's line: its size times its line height, as the cards lay their text out.
double lineOf(Theme::Style style, FormFactor factor) {
    const TextStyle s = Theme(factor).style(style);
    // A style without a size or line height falls back to 14 and 1.3, a line of 18.2.
    const double size = s.size > 0 ? s.size : 14;
    const double height = s.lineHeight > 0 ? s.lineHeight : 1.3;
    return size * height;
}

} // namespace

CardMetrics& CardMetrics::instance() {
    static CardMetrics* metrics = new CardMetrics(); // lives as long as the process
    return *metrics;
}

CardMetrics* CardMetrics::create(QQmlEngine*, QJSEngine*) {
    CardMetrics* metrics = &instance();
    // QML would otherwise own what create() returns and could delete the object that instance()
    // keeps handing out.
    QJSEngine::setObjectOwnership(metrics, QJSEngine::CppOwnership);
    return metrics;
}

double CardMetrics::titleLine(FormFactor factor) {
    return lineOf(Theme::Style::titleSmall, factor);
}

double CardMetrics::subtitleLine(FormFactor factor) {
    return lineOf(Theme::Style::bodySmall, factor);
}

double CardMetrics::headingLine(FormFactor factor) {
    return lineOf(Theme::Style::titleLarge, factor);
}

double CardMetrics::posterWidth(FormFactor factor) {
    return formFactorTable(factor).posterWidth;
}

double CardMetrics::posterHeight(double width, FormFactor factor) {
    // At width 100 this is 150 + 12 + 4 = 166 plus three text lines.
    return kPosterAspect * width + 2 * kTextGap + 2 * titleLine(factor) + subtitleLine(factor) +
           kFooter;
}

double CardMetrics::wideWidth(FormFactor factor) {
    return kWideFactor * posterWidth(factor);
}

double CardMetrics::widePictureHeight(double width) {
    return width * 9 / 16;
}

double CardMetrics::wideHeight(double width, FormFactor factor) {
    return widePictureHeight(width) + 2 * kTextGap + titleLine(factor) + subtitleLine(factor) +
           kFooter;
}

double CardMetrics::rowHeight(double cardHeight, FormFactor factor) {
    return kHeadingAbove + headingLine(factor) + kHeadingBelow + 2 * kListPadding + cardHeight;
}

int CardMetrics::decodeWidth(double width, double devicePixelRatio) {
    // Written as a negation so that NaN also gives 0.
    if (!(width > 0))
        return 0;
    const double ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    // A width of 100.4 at ratio 1.5 is 150.6, so 151 pixels.
    return int(std::lround(width * ratio));
}

} // namespace lumivo
