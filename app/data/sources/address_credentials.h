#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace lumivo {

// The credentials an M3U list's own address carries, and the placeholders they are
// stored as in the list's channel addresses. Providers write the account into every
// channel ("/live/USER/PASS/1.ts", "?token=…"); the list's address lives only in its
// secret, so the catalog keeps its channels without them and they are put back from
// the secret whenever a channel is played or probed.
//
// A credential is the user and the password of the address, the value of a query
// parameter that names a user or a password, and the value of any other query
// parameter of four characters or more (a token, a key); each as written and, when
// that differs, percent-decoded.
class AddressCredentials {
public:
    AddressCredentials() = default;
    // Those of a list's full address, as its secret keeps it.
    [[nodiscard]] static AddressCredentials of(const QString& listAddress);

    [[nodiscard]] bool isEmpty() const { return m_entries.isEmpty(); }

    // `address` with every credential in it replaced by its placeholder, the longest
    // first. Text of the address that looks like a placeholder is escaped, so that
    // reveal() gives back exactly `address`; an address with neither comes back as it is.
    [[nodiscard]] QString hide(const QString& address) const;
    // The stored address with every placeholder put back; none when one names a
    // credential this list address does not carry (the secret changed since the import,
    // and the next import stores the channels afresh).
    [[nodiscard]] std::optional<QString> reveal(const QString& stored) const;
    // Whether a stored address needs its list's secret to be played.
    [[nodiscard]] static bool hasPlaceholders(const QString& stored);

private:
    struct Entry {
        QString name;
        QString value;
    };
    void add(const QString& name, const QString& decoded, const QString& encoded);
    [[nodiscard]] const QString* valueOf(QStringView name) const;

    // The longest value first.
    QList<Entry> m_entries;
};

} // namespace lumivo
