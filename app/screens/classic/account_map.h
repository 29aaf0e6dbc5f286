#pragma once

#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace lumivo {

// The account data map as the classic screens hand it on. Two ways, and only these:
//
// - the same object: a screen that opens another one it works with (the content home
//   and the category, detail and live screens it opens) passes its AccountMap itself,
//   so a server it picks or clears later is what they read too;
// - a copy: the main menu gives the content home and the profile a plain map of its
//   own (`copy()`, with the menu's server entries), which the receiving page turns into
//   an AccountMap of its own; nothing it changes comes back.
//
// Pages that only read the map (the list manager, live TV) take its `values` by value.
class AccountMap : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the page state that holds it")
    Q_PROPERTY(QVariantMap values READ values NOTIFY changed)

public:
    explicit AccountMap(QVariantMap values = {}, QObject* parent = nullptr);

    [[nodiscard]] const QVariantMap& values() const { return m_values; }
    [[nodiscard]] QVariant value(const QString& key) const { return m_values.value(key); }
    // The value read as text (CredentialsUtils' reading); empty when absent.
    [[nodiscard]] QString text(const QString& key) const;

    // Changes the map in place: everyone holding this object sees the change.
    void replace(QVariantMap values);
    void insert(const QString& key, const QVariant& value);

    // A plain copy for a page that gets its own map; `overrides` are set in it.
    [[nodiscard]] Q_INVOKABLE QVariantMap copy(const QVariantMap& overrides = {}) const;

    // The map a page was given either way: an AccountMap object's values, or a plain map.
    [[nodiscard]] static QVariantMap valuesOf(const QVariant& given);
    [[nodiscard]] static bool isAccountMap(const QVariant& given);

Q_SIGNALS:
    void changed();

private:
    QVariantMap m_values;
};

} // namespace lumivo
