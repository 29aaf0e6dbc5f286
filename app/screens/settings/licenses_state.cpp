/*
 * Copies the registry's notices into the maps QML reads once, when the page is made, so they must
 * be registered before that. The heading is built from the version at each read.
 */
#include "screens/settings/licenses_state.h"

#include "core/license_registry.h"

#include <QVariantMap>

namespace lumivo {

LicensesState::LicensesState(QObject* parent)
    : PageState(parent) {
    for (const LicenseNotice& notice : LicenseRegistry::notices())
        m_notices.append(QVariantMap{{QStringLiteral("package"), notice.package},
                                     {QStringLiteral("text"), notice.text}});
}

void LicensesState::setVersion(const QString& version) {
    if (version == m_version)
        return;
    m_version = version;
    Q_EMIT versionChanged();
}

QString LicensesState::heading() const {
    // A version of nothing but spaces counts as none.
    return m_version.trimmed().isEmpty() ? QStringLiteral("Lumivo")
                                         : QStringLiteral("Lumivo ") + m_version.trimmed();
}

} // namespace lumivo
