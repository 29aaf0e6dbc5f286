#pragma once

#include <QObject>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace lumivo {

// The device class that sizes the new-style screens. This program runs on desktops, so
// `desktop` is the only factor ever in force; `tv` and `phone` keep their rows so the
// tables read the same everywhere, and `tablet` is a row no code produces.
class FormFactorValues {
    Q_GADGET
    QML_NAMED_ELEMENT(formFactor)
    QML_UNCREATABLE("An enumeration")

public:
    enum class FormFactor { tv = 0, phone = 1, tablet = 2, desktop = 3 };
    Q_ENUM(FormFactor)
};

using FormFactor = FormFactorValues::FormFactor;

struct FormFactorTable {
    double textScale;
    double pageInset;
    double posterWidth;
};

[[nodiscard]] const FormFactorTable& formFactorTable(FormFactor factor);
// "FormFactor.desktop"
[[nodiscard]] QString textForm(FormFactor factor);
// Always false here: this program runs on desktops.
[[nodiscard]] bool detectTelevision();

// The process-wide television flag, set once by the entry point.
[[nodiscard]] bool isTelevision();
void setTelevision(bool television);

// Carries a form factor down the item tree; `of` finds the nearest one above an item.
class FormFactorScope : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(FormFactorValues::FormFactor factor READ factor WRITE setFactor NOTIFY factorChanged)

public:
    using QQuickItem::QQuickItem;

    [[nodiscard]] FormFactor factor() const { return m_factor; }
    void setFactor(FormFactor factor);

    // The factor of the nearest scope above `item`; `phone` when there is none.
    Q_INVOKABLE static FormFactorValues::FormFactor of(const QQuickItem* item);

Q_SIGNALS:
    void factorChanged();

private:
    FormFactor m_factor = FormFactor::desktop;
};

} // namespace lumivo
