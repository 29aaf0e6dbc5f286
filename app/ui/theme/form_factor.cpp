/*
 * Gives the sizes for each form factor and finds the factor in force for an item by climbing its
 * parents.
 */
#include "ui/theme/form_factor.h"

#include <QMetaEnum>

namespace lumivo {

namespace {
// Indexed by the enum's number, so the rows must keep its order: desktop is 3 and takes the
// fourth.
constexpr FormFactorTable kTables[] = {
    {1.25, 48, 168}, // tv
    {1.0, 16, 112},  // phone
    {1.05, 24, 140}, // tablet
    {1.0, 32, 150},  // desktop
};
bool g_television = false;
} // namespace

const FormFactorTable& formFactorTable(FormFactor factor) {
    return kTables[int(factor)];
}

QString textForm(FormFactor factor) {
    return QStringLiteral("FormFactor.") +
           QString::fromLatin1(QMetaEnum::fromType<FormFactor>().valueToKey(int(factor)));
}

bool detectTelevision() {
    return false;
}

bool isTelevision() {
    return g_television;
}

void setTelevision(bool television) {
    g_television = television;
}

void FormFactorScope::setFactor(FormFactor factor) {
    if (m_factor == factor)
        return;
    m_factor = factor;
    Q_EMIT factorChanged();
}

FormFactor FormFactorScope::of(const QQuickItem* item) {
    // The climb starts at the parent, so a scope passed as `item` gets the factor from above it,
    // not its own.
    for (const QQuickItem* i = item ? item->parentItem() : nullptr; i; i = i->parentItem()) {
        if (auto* scope = qobject_cast<const FormFactorScope*>(i))
            return scope->factor();
    }
    return FormFactor::phone;
}

} // namespace lumivo
