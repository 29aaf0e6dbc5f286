/*
 * Reads and writes single typed values through QSettings, with a fresh QSettings object for each
 * call. A reader goes from open() through value() to the type that came back, and gives none when
 * that type does not fit. The setters pass through store(), which, like remove(), checks the key,
 * makes the change, syncs and then turns a bad status into PreferencesError. The readers do not
 * look at the status.
 */
#include "utils/preferences_store.h"

#include <QCoreApplication>
#include <QSettings>

namespace lumivo {

namespace {

QString nameOr(const QString& name, const char* fallback) {
    return name.isEmpty() ? QString::fromLatin1(fallback) : name;
}

void checkStatus(const QSettings& settings, const QString& key) {
    switch (settings.status()) {
    case QSettings::NoError:
        return;
    case QSettings::AccessError:
        throw PreferencesError(QStringLiteral("preferences store is not writable (") + key + u')');
    case QSettings::FormatError:
        throw PreferencesError(QStringLiteral("preferences store is damaged (") + key + u')');
    }
}

// QSettings reads an empty key as "every key".
void checkKey(const QString& key) {
    if (key.isEmpty())
        throw std::invalid_argument("preference keys must not be empty");
}

} // namespace

std::unique_ptr<QSettings> PreferencesStore::open() const {
    if (!m_path.isEmpty())
        return std::make_unique<QSettings>(m_path, QSettings::IniFormat);
    // QSettings cannot work without an organization name, so the fallbacks keep the store usable
    // before the application has set its names. Both names are part of where the values live:
    // changing either one points at a different store.
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                       nameOr(QCoreApplication::organizationName(), "Lumivo"),
                                       nameOr(QCoreApplication::applicationName(), "Lumivo"));
}

bool PreferencesStore::contains(const QString& key) const {
    return open()->contains(key);
}

std::optional<QString> PreferencesStore::string(const QString& key) const {
    // value() returns its QVariant by value, so it outlives the temporary QSettings object, which
    // is destroyed at the end of this statement.
    const QVariant v = open()->value(key);
    switch (v.typeId()) {
    case QMetaType::QString:
        return v.toString();
    case QMetaType::QStringList: // an unquoted text with commas in a hand-edited INI file
        return v.toStringList().join(u',');
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Bool:
        return v.toString();
    default:
        return std::nullopt;
    }
}

std::optional<qint64> PreferencesStore::integer(const QString& key) const {
    const QVariant v = open()->value(key);
    // Unlike in string(), ULongLong is not accepted here: its upper half would not fit in qint64.
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
        return v.toLongLong();
    case QMetaType::QString: {
        bool ok = false;
        // Base 10 is fixed, so "0x10" is refused instead of read as 16, and ok also turns false
        // for a number outside the qint64 range.
        const qint64 n = v.toString().trimmed().toLongLong(&ok, 10);
        return ok ? std::optional<qint64>(n) : std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

std::optional<bool> PreferencesStore::boolean(const QString& key) const {
    const QVariant v = open()->value(key);
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    if (v.typeId() == QMetaType::QString) {
        const QString text = v.toString().trimmed();
        if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return false;
    }
    // Numbers end up here too: a stored 1 or the text "1" is none, not true.
    return std::nullopt;
}

std::optional<QStringList> PreferencesStore::stringList(const QString& key) const {
    // Kept in a local because the default branch asks the same object a second question.
    const auto settings = open();
    const QVariant v = settings->value(key);
    switch (v.typeId()) {
    case QMetaType::QStringList:
        return v.toStringList();
    case QMetaType::QString: // a list of one entry
        return QStringList{v.toString()};
    default:
        // An empty list is stored as a value that reads back as nothing.
        if (!v.isValid() && settings->contains(key))
            return QStringList{};
        return std::nullopt;
    }
}

void PreferencesStore::store(const QString& key, const QVariant& value) {
    checkKey(key);
    const auto settings = open();
    settings->setValue(key, value);
    // setValue() may hold the change back; sync() forces it out, so the status checked next covers
    // this write.
    settings->sync();
    checkStatus(*settings, key);
}

void PreferencesStore::setString(const QString& key, const QString& value) {
    store(key, value);
}

void PreferencesStore::setInteger(const QString& key, qint64 value) {
    store(key, value);
}

void PreferencesStore::setBoolean(const QString& key, bool value) {
    store(key, value);
}

void PreferencesStore::setStringList(const QString& key, const QStringList& value) {
    store(key, value);
}

void PreferencesStore::remove(const QString& key) {
    checkKey(key);
    const auto settings = open();
    // QSettings also removes everything below the key: removing "a" takes "a/b" with it.
    settings->remove(key);
    settings->sync();
    checkStatus(*settings, key);
}

} // namespace lumivo
