#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace lumivo {

// The account data map: one string-keyed record of the signed-in account and its IPTV
// access. Its sources name the same facts differently ("iptv_user", "user", "username",
// "dns_user"), so these helpers bring a map into one form and pick values by alias.
class CredentialsUtils {
public:
    CredentialsUtils() = delete;

    // A new map in canonical form: every user alias and every password alias holds the
    // same trimmed value (or none is present), "dns" names the principal server, and the
    // server lists are lists. The argument is not changed.
    [[nodiscard]] static QVariantMap normalize(const QVariantMap& source);

    // The first non-empty trimmed value along the alias order; none when all are empty.
    [[nodiscard]] static std::optional<QString> pickUser(const QVariantMap& account);
    [[nodiscard]] static std::optional<QString> pickPass(const QVariantMap& account);

    // Every distinct server address the map names, in order of first appearance;
    // comma-separated texts are split.
    [[nodiscard]] static QStringList collectServers(const QVariantMap& account);

    // A device identifier shown as a MAC-like code: the first 12 hexadecimal digits in
    // upper case as XX:XX:XX:XX:XX:XX, or the identifier unchanged when it has fewer.
    [[nodiscard]] static QString formatLumivoMac(const QString& id);

    static inline const QStringList kUserKeys{QStringLiteral("iptv_user"), QStringLiteral("user"),
                                              QStringLiteral("username"),
                                              QStringLiteral("dns_user")};
    static inline const QStringList kPassKeys{QStringLiteral("iptv_pass"), QStringLiteral("pass"),
                                              QStringLiteral("password"),
                                              QStringLiteral("dns_pass")};

    // How a map value reads as text: lists and maps as "[a, b]" and "{k: v}", none as
    // the empty text, everything else as its own string form.
    [[nodiscard]] static QString stringForm(const QVariant& value);
};

} // namespace lumivo
