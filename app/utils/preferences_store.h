#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>
#include <stdexcept>

class QSettings;

namespace lumivo {

// The preferences store could not be written.
class PreferencesError : public std::runtime_error {
public:
    explicit PreferencesError(const QString& message)
        : std::runtime_error(message.toStdString()) {}
};

// The plain per-user key-value store (the registry on Windows, an INI file elsewhere).
// Both formats hand values back loosely typed (INI as text, a one-entry list as a plain
// text, an empty list as nothing), so every reader converts explicitly and answers
// none for a value it cannot read as the asked type. Every write reaches the file or
// registry before it returns; each call opens the store anew, so every object reading
// the same keys sees the others' writes. Never hold a secret here.
class PreferencesStore {
public:
    // The application's own store.
    PreferencesStore() = default;
    // An INI file at `path`, for tests and tools.
    explicit PreferencesStore(QString path)
        : m_path(std::move(path)) {}

    [[nodiscard]] bool contains(const QString& key) const;

    [[nodiscard]] std::optional<QString> string(const QString& key) const;
    // Whole numbers only: "32" and 32 read as 32, "32.5" or "abc" as none.
    [[nodiscard]] std::optional<qint64> integer(const QString& key) const;
    // true/false, or the texts "true"/"false" in any letter case.
    [[nodiscard]] std::optional<bool> boolean(const QString& key) const;
    [[nodiscard]] std::optional<QStringList> stringList(const QString& key) const;

    void setString(const QString& key, const QString& value);
    void setInteger(const QString& key, qint64 value);
    void setBoolean(const QString& key, bool value);
    void setStringList(const QString& key, const QStringList& value);
    // Removing an absent key is no error.
    void remove(const QString& key);

private:
    [[nodiscard]] std::unique_ptr<QSettings> open() const;
    void store(const QString& key, const QVariant& value);

    QString m_path;
};

} // namespace lumivo
