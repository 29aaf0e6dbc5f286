#pragma once

#include <QJsonValue>
#include <QString>
#include <QVariant>

namespace lumivo {

// Masks secrets (passwords, user names, tokens, PINs, keys, cookies) with "***" in
// free text, URLs and decoded JSON before anything is logged, stored in a plain field
// or shown as a technical detail.
class Redactor {
public:
    // The input with every secret masked; an empty input comes back unchanged.
    [[nodiscard]] static QString text(const QString& s);

    // A masked copy of a decoded JSON value.
    [[nodiscard]] static QJsonValue json(const QJsonValue& v);
    [[nodiscard]] static QVariant json(const QVariant& v);

    // The URL reduced to scheme://host[:port] for texts shown to the user.
    [[nodiscard]] static QString hostOnly(const QString& url);

    // The sensitive member names shared by the JSON passes, in their fixed order.
    [[nodiscard]] static const QStringList& sensitiveKeys();
};

} // namespace lumivo
