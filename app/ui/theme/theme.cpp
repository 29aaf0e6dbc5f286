/*
 * Works out text styles and screen density for QML and C++ readers of the theme. A style is
 * computed at each read from a fixed table row, the form factor's text scale and one of two text
 * colours, so a new factor needs only its signal for sizes to be read again. The signals of the
 * application and its screens all end in one pixelRatioChanged.
 */
#include "ui/theme/theme.h"

#include <QGuiApplication>
#include <QJSEngine>
#include <QScreen>

namespace lumivo {

namespace {
struct BaseStyle {
    double size;
    int weight;
    double lineHeight;
    bool secondary;
};
// Indexed by int(Theme::Style): rows must keep the order of the enumerators, and a new style needs
// its row at the same position. Sizes are unscaled; with a text scale of 1.2, body medium comes
// out as 14 × 1.2 = 16.8.
constexpr BaseStyle kStyles[] = {
    {32, 700, 1.25, false},  // display small
    {26, 700, 1.25, false},  // headline medium
    {22, 700, 1.25, false},  // headline small
    {19, 600, 1.25, false},  // title large
    {16, 600, 1.25, false},  // title medium
    {14, 600, 1.25, false},  // title small
    {16, 400, 1.4, false},   // body large
    {14, 400, 1.4, false},   // body medium
    {12.5, 400, 1.35, true}, // body small
    {14, 600, 1.25, false},  // label large
    {12.5, 600, 1.25, true}, // label medium
    {11, 600, 1.25, true},   // label small
};
} // namespace

Theme::Theme(FormFactor factor, QObject* parent)
    : QObject(parent)
    , m_factor(factor) {
    if (!qGuiApp)
        return;
    for (QScreen* screen : QGuiApplication::screens())
        followScreen(screen);
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        followScreen(screen);
        Q_EMIT pixelRatioChanged();
    });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &Theme::pixelRatioChanged);
}

void Theme::followScreen(QScreen* screen) {
    connect(screen, &QScreen::logicalDotsPerInchChanged, this, &Theme::pixelRatioChanged);
    connect(screen, &QScreen::physicalDotsPerInchChanged, this, &Theme::pixelRatioChanged);
}

double Theme::pixelRatio() const {
    return qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
}

Theme& Theme::instance() {
    static Theme* theme = new Theme(FormFactor::desktop); // lives as long as the process
    return *theme;
}

Theme* Theme::create(QQmlEngine*, QJSEngine*) {
    Theme* theme = &instance();
    // C++ holds this same instance, so the QML engine must not delete it when it goes.
    QJSEngine::setObjectOwnership(theme, QJSEngine::CppOwnership);
    return theme;
}

void Theme::setFactor(FormFactor factor) {
    if (m_factor == factor)
        return;
    m_factor = factor;
    Q_EMIT factorChanged();
}

TextStyle Theme::style(Style which) const {
    const BaseStyle& base = kStyles[int(which)];
    TextStyle s;
    s.size = base.size * textScale();
    s.weight = base.weight;
    s.lineHeight = base.lineHeight;
    s.color = base.secondary ? m_textSecondary : m_onSurface;
    return s;
}

} // namespace lumivo
