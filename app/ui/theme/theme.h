#pragma once

#include "ui/theme/form_factor.h"

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;
class QScreen;

namespace lumivo {

// One text style of the theme: its size already scaled by the form factor.
struct TextStyle {
    Q_GADGET
    QML_VALUE_TYPE(textStyle)
    Q_PROPERTY(double size MEMBER size CONSTANT)
    Q_PROPERTY(int weight MEMBER weight CONSTANT)
    Q_PROPERTY(double lineHeight MEMBER lineHeight CONSTANT)
    Q_PROPERTY(QColor color MEMBER color CONSTANT)

public:
    double size = 14;
    int weight = 400;
    double lineHeight = 1.4;
    QColor color;

    friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

// The application's dark theme: colours, text styles and the sizes of the form factor
// in force. Our own controls (LButton, LChip, LTextField, LCard, LDialog, LProgress,
// the snack host) read it; nothing else carries colours of its own.
class Theme : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Theme)
    QML_SINGLETON

    Q_PROPERTY(FormFactorValues::FormFactor factor READ factor NOTIFY factorChanged)
    Q_PROPERTY(double textScale READ textScale NOTIFY factorChanged)
    Q_PROPERTY(double pageInset READ pageInset NOTIFY factorChanged)
    Q_PROPERTY(double posterWidth READ posterWidth NOTIFY factorChanged)
    Q_PROPERTY(bool television READ television NOTIFY factorChanged)
    // The highest device pixel ratio of the screens, at which pictures are decoded and
    // icons drawn. One value for every item: an item's own `Screen` attached object
    // connects to its screen's signals, and each of a grid's thousands of delegates
    // disconnecting again as it went walked the screen's whole list of connections.
    Q_PROPERTY(double pixelRatio READ pixelRatio NOTIFY pixelRatioChanged)

    Q_PROPERTY(QColor primary MEMBER m_primary CONSTANT)
    Q_PROPERTY(QColor onPrimary MEMBER m_onPrimary CONSTANT)
    Q_PROPERTY(QColor secondary MEMBER m_secondary CONSTANT)
    Q_PROPERTY(QColor onSurface MEMBER m_onSurface CONSTANT)
    Q_PROPERTY(QColor error MEMBER m_error CONSTANT)
    // Verdicts of status lines: good and merely worth a look (bad ones take `error`).
    Q_PROPERTY(QColor success MEMBER m_success CONSTANT)
    Q_PROPERTY(QColor warning MEMBER m_warning CONSTANT)
    Q_PROPERTY(QColor surface MEMBER m_surface CONSTANT)
    Q_PROPERTY(QColor raised MEMBER m_raised CONSTANT)
    Q_PROPERTY(QColor outline MEMBER m_outline CONSTANT)
    Q_PROPERTY(QColor background MEMBER m_background CONSTANT)
    Q_PROPERTY(QColor textSecondary MEMBER m_textSecondary CONSTANT)
    Q_PROPERTY(QColor focusColor MEMBER m_focus CONSTANT)
    Q_PROPERTY(QColor hover MEMBER m_hover CONSTANT)
    Q_PROPERTY(QColor focusRing MEMBER m_focusRing CONSTANT)
    Q_PROPERTY(QColor hoverRing MEMBER m_hoverRing CONSTANT)
    Q_PROPERTY(QColor placeholder MEMBER m_placeholder CONSTANT)
    Q_PROPERTY(QColor liveBadge MEMBER m_liveBadge CONSTANT)

    Q_PROPERTY(TextStyle displaySmall READ displaySmall NOTIFY factorChanged)
    Q_PROPERTY(TextStyle headlineMedium READ headlineMedium NOTIFY factorChanged)
    Q_PROPERTY(TextStyle headlineSmall READ headlineSmall NOTIFY factorChanged)
    Q_PROPERTY(TextStyle titleLarge READ titleLarge NOTIFY factorChanged)
    Q_PROPERTY(TextStyle titleMedium READ titleMedium NOTIFY factorChanged)
    Q_PROPERTY(TextStyle titleSmall READ titleSmall NOTIFY factorChanged)
    Q_PROPERTY(TextStyle bodyLarge READ bodyLarge NOTIFY factorChanged)
    Q_PROPERTY(TextStyle bodyMedium READ bodyMedium NOTIFY factorChanged)
    Q_PROPERTY(TextStyle bodySmall READ bodySmall NOTIFY factorChanged)
    Q_PROPERTY(TextStyle labelLarge READ labelLarge NOTIFY factorChanged)
    Q_PROPERTY(TextStyle labelMedium READ labelMedium NOTIFY factorChanged)
    Q_PROPERTY(TextStyle labelSmall READ labelSmall NOTIFY factorChanged)

public:
    enum class Style {
        displaySmall,
        headlineMedium,
        headlineSmall,
        titleLarge,
        titleMedium,
        titleSmall,
        bodyLarge,
        bodyMedium,
        bodySmall,
        labelLarge,
        labelMedium,
        labelSmall,
    };

    // No default factor: Qt 6.4 builds a QML singleton with its public default constructor
    // when it has one (ignoring create()), a second theme that C++ never sees.
    explicit Theme(FormFactor factor, QObject* parent = nullptr);

    static Theme& instance();
    static Theme* create(QQmlEngine*, QJSEngine*);

    [[nodiscard]] FormFactor factor() const { return m_factor; }
    void setFactor(FormFactor factor);
    [[nodiscard]] double textScale() const { return formFactorTable(m_factor).textScale; }
    [[nodiscard]] double pageInset() const { return formFactorTable(m_factor).pageInset; }
    [[nodiscard]] double posterWidth() const { return formFactorTable(m_factor).posterWidth; }
    [[nodiscard]] bool television() const { return m_factor == FormFactor::tv; }
    [[nodiscard]] double pixelRatio() const;

    [[nodiscard]] TextStyle style(Style style) const;
    [[nodiscard]] TextStyle displaySmall() const { return style(Style::displaySmall); }
    [[nodiscard]] TextStyle headlineMedium() const { return style(Style::headlineMedium); }
    [[nodiscard]] TextStyle headlineSmall() const { return style(Style::headlineSmall); }
    [[nodiscard]] TextStyle titleLarge() const { return style(Style::titleLarge); }
    [[nodiscard]] TextStyle titleMedium() const { return style(Style::titleMedium); }
    [[nodiscard]] TextStyle titleSmall() const { return style(Style::titleSmall); }
    [[nodiscard]] TextStyle bodyLarge() const { return style(Style::bodyLarge); }
    [[nodiscard]] TextStyle bodyMedium() const { return style(Style::bodyMedium); }
    [[nodiscard]] TextStyle bodySmall() const { return style(Style::bodySmall); }
    [[nodiscard]] TextStyle labelLarge() const { return style(Style::labelLarge); }
    [[nodiscard]] TextStyle labelMedium() const { return style(Style::labelMedium); }
    [[nodiscard]] TextStyle labelSmall() const { return style(Style::labelSmall); }

    // Spacing that follows the text scale (button paddings).
    Q_INVOKABLE [[nodiscard]] double scaled(double base) const { return base * textScale(); }

Q_SIGNALS:
    void factorChanged();
    void pixelRatioChanged();

private:
    void followScreen(QScreen* screen);

    FormFactor m_factor;
    QColor m_primary{0xFF, 0x78, 0x49};
    QColor m_onPrimary{0x1A, 0x0B, 0x04};
    QColor m_secondary{0x8E, 0x44, 0xF5};
    QColor m_onSurface{0xF5, 0xF7, 0xFA};
    QColor m_error{0xFF, 0x5A, 0x5F};
    QColor m_success{0x5C, 0xD6, 0x8A};
    QColor m_warning{0xFF, 0xB3, 0x47};
    QColor m_surface{0x15, 0x1E, 0x2B};
    QColor m_raised{0x20, 0x2B, 0x3B};
    QColor m_outline{0x2A, 0x36, 0x47};
    QColor m_background{0x0B, 0x10, 0x1A};
    QColor m_textSecondary{0xA7, 0xB2, 0xC2};
    QColor m_focus{QColor::fromRgbF(1.0, 0x78 / 255.0, 0x49 / 255.0, 0.22)};
    QColor m_hover{0x20, 0x2B, 0x3B};
    QColor m_focusRing{Qt::white};
    QColor m_hoverRing{0x2A, 0x36, 0x47};
    QColor m_placeholder{0x5E, 0x6A, 0x7D};
    QColor m_liveBadge{0xE5, 0x48, 0x4D};
};

} // namespace lumivo
