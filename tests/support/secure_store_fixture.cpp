#include "secure_store_fixture.h"

#include <QUuid>

namespace lumivo::test {

QString uniqueKeychainService(const QString& prefix) {
    return prefix + u'-' + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

SecureStoreFixture::SecureStoreFixture(qsizetype partLimit)
    : m_service(uniqueKeychainService())
    , m_store(std::make_unique<SecureStorageService>(SecureStorageOptions{m_service, partLimit}))
    , m_raw(makeKeychainBackend(m_service)) {}

PreferencesFixture::PreferencesFixture()
    : m_path(m_dir.filePath(QStringLiteral("preferences.ini"))) {}

} // namespace lumivo::test
