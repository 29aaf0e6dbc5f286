#pragma once

#include <QLocale>
#include <QObject>
#include <QQmlPropertyMap>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QQmlEngine;
class QJSEngine;

namespace lumivo {

// The fixed words of the new-style pages, in Spanish and English, for the one language
// the application shows. QML reads them as `S.t.home`: the map's values are replaced in
// place when the language changes, so every binding relabels at once and nothing is
// rebuilt. Spanish is the default and the fallback.
class Texts : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(S)
    QML_SINGLETON
    Q_PROPERTY(QString language READ language NOTIFY languageChanged)
    Q_PROPERTY(QQmlPropertyMap* t READ table CONSTANT)

public:
    static Texts& instance();
    static Texts* create(QQmlEngine* qml, QJSEngine* js);

    // The language to show: the stored setting when there is one, otherwise the system
    // locale matched against the supported languages (Spanish, then English); Spanish
    // when nothing matches. Always "es" or "en".
    [[nodiscard]] static QString resolveLanguage(const std::optional<QString>& setting,
                                                 const QLocale& system);
    // "es" or "en" for any language code or locale name; "es" for everything else.
    [[nodiscard]] static QString canonicalLanguage(const QString& code);

    [[nodiscard]] QString language() const { return m_language; }
    void setLanguage(const QString& code);

    // The text of `key` in the current language; the key itself when the table lacks it,
    // so a mistyped key shows on screen instead of failing.
    Q_INVOKABLE [[nodiscard]] QString get(const QString& key) const;
    [[nodiscard]] static QString lookup(const QString& key, const QString& language);
    // The account web site's domain from the deployment settings (the configured account
    // domain, else the product web site's host); empty when the build names neither.
    [[nodiscard]] static QString webDomain();

    [[nodiscard]] QQmlPropertyMap* table() const { return m_table; }

Q_SIGNALS:
    void languageChanged();

private:
    Texts();
    void fill();

    QString m_language = QStringLiteral("es");
    QQmlPropertyMap* m_table;
};

} // namespace lumivo
