#pragma once

#include "ui/page_state.h"

#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace lumivo {

// The licences page: the notices of the licence registry, in its order, under the
// application's name and version.
class LicensesState : public PageState {
    Q_OBJECT
    QML_ELEMENT
    // The application's version as the settings page shows it ("1.0.8 (38)"); may be empty.
    Q_PROPERTY(QString version READ version WRITE setVersion NOTIFY versionChanged)
    Q_PROPERTY(QString heading READ heading NOTIFY versionChanged)
    // [{package, text}]: a handful of notices, read once.
    Q_PROPERTY(QVariantList notices READ notices CONSTANT)

public:
    explicit LicensesState(QObject* parent = nullptr);

    [[nodiscard]] const QString& version() const { return m_version; }
    void setVersion(const QString& version);
    // "Lumivo 1.0.8 (38)", or "Lumivo" without a version.
    [[nodiscard]] QString heading() const;
    [[nodiscard]] const QVariantList& notices() const { return m_notices; }

Q_SIGNALS:
    void versionChanged();

private:
    QString m_version;
    QVariantList m_notices;
};

} // namespace lumivo
