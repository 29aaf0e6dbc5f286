#pragma once

#include "ui/theme/form_factor.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace lumivo {

// The sizes of the shared cards and rows, for the cards themselves and for the pages
// that lay rows and grids out before any card exists: a row is exactly as tall as its
// cards. Heights count two title lines and the subtitle line of a poster card (one
// title line of a wide card) whether or not a card has them, so all cards of a row
// line up.
class CardMetrics : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(CardMetrics)
    QML_SINGLETON
    Q_PROPERTY(double textGap READ textGap CONSTANT)
    Q_PROPERTY(double focusScale READ focusScale CONSTANT)
    Q_PROPERTY(double cardSpacing READ cardSpacing CONSTANT)
    Q_PROPERTY(double headingAbove READ headingAbove CONSTANT)
    Q_PROPERTY(double headingBelow READ headingBelow CONSTANT)
    Q_PROPERTY(double listPadding READ listPadding CONSTANT)

public:
    // Between a card's picture and its title, and again below the text.
    static constexpr double kTextGap = 6;
    // Room left under the text for the focused card's ring.
    static constexpr double kFooter = 4;
    static constexpr double kPosterAspect = 1.5;
    static constexpr double kWideFactor = 1.6;
    static constexpr double kFocusScale = 1.04;
    // The row: space above and below its heading, around its list, between its cards.
    static constexpr double kHeadingAbove = 16;
    static constexpr double kHeadingBelow = 8;
    static constexpr double kListPadding = 6;
    static constexpr double kCardSpacing = 16;

    [[nodiscard]] static double textGap() { return kTextGap; }
    [[nodiscard]] static double focusScale() { return kFocusScale; }
    [[nodiscard]] static double cardSpacing() { return kCardSpacing; }
    [[nodiscard]] static double headingAbove() { return kHeadingAbove; }
    [[nodiscard]] static double headingBelow() { return kHeadingBelow; }
    [[nodiscard]] static double listPadding() { return kListPadding; }

    static CardMetrics& instance();
    static CardMetrics* create(QQmlEngine*, QJSEngine*);

    // One line of a card's title (title small) and of its subtitle (body small).
    [[nodiscard]] Q_INVOKABLE static double titleLine(FormFactorValues::FormFactor factor);
    [[nodiscard]] Q_INVOKABLE static double subtitleLine(FormFactorValues::FormFactor factor);
    // One line of a row's heading (title large).
    [[nodiscard]] Q_INVOKABLE static double headingLine(FormFactorValues::FormFactor factor);

    [[nodiscard]] Q_INVOKABLE static double posterWidth(FormFactorValues::FormFactor factor);
    [[nodiscard]] Q_INVOKABLE static double posterHeight(double width,
                                                         FormFactorValues::FormFactor factor);
    [[nodiscard]] Q_INVOKABLE static double wideWidth(FormFactorValues::FormFactor factor);
    [[nodiscard]] Q_INVOKABLE static double widePictureHeight(double width);
    [[nodiscard]] Q_INVOKABLE static double wideHeight(double width,
                                                       FormFactorValues::FormFactor factor);
    // A row of cards `cardHeight` tall, heading included.
    [[nodiscard]] Q_INVOKABLE static double rowHeight(double cardHeight,
                                                      FormFactorValues::FormFactor factor);

    // The width in device pixels a picture shown `width` wide is decoded at.
    [[nodiscard]] Q_INVOKABLE static int decodeWidth(double width, double devicePixelRatio);

private:
    // Private: Qt 6.4 builds a QML singleton with a public default constructor (ignoring
    // create()).
    CardMetrics() = default;
};

} // namespace lumivo
