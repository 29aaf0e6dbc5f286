#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

namespace lumivo {

// A received value that has the wrong shape: a message that is not what the web
// sends, a stored key of the wrong length, a reply field of the wrong kind.
class LinkingFormatError : public std::runtime_error {
public:
    explicit LinkingFormatError(QString message);
    // Spanish, safe to show.
    [[nodiscard]] const QString& message() const { return m_message; }

private:
    QString m_message;
};

// A reply member that is missing or of another JSON type than expected.
class LinkingTypeError : public std::runtime_error {
public:
    explicit LinkingTypeError(const QString& what);
};

// A sealed box that does not open with our key.
class LinkingCryptoError : public std::runtime_error {
public:
    LinkingCryptoError();
};

// The first `count` characters (code points) of the text; a surrogate pair is never cut.
QString firstCharacters(const QString& text, qsizetype count);

// The sealed boxes of the linking channel (libsodium's format: ephemeral public key,
// authenticator, XSalsa20 text) and the device's X25519 keys.
namespace linking_crypto {
inline constexpr int kKeyBytes = 32;
inline constexpr int kSealOverhead = 48;

// Base64 with the standard alphabet and padding; anything else (stray characters,
// blanks, missing padding) is refused rather than guessed.
[[nodiscard]] std::optional<QByteArray> decodeBase64Strict(const QString& text);
[[nodiscard]] QString encodeBase64(const QByteArray& bytes);
// The X25519 public key of a 32-byte secret key.
[[nodiscard]] QByteArray publicKeyOf(const QByteArray& secretKey);
[[nodiscard]] QByteArray seal(const QByteArray& plaintext, const QByteArray& recipientPublicKey);
// Throws LinkingCryptoError when the box is short or its authenticator does not verify.
[[nodiscard]] QByteArray open(const QByteArray& box, const QByteArray& publicKey,
                              const QByteArray& secretKey);
} // namespace linking_crypto

enum class PairingOp { add, replace, update };
[[nodiscard]] QString pairingOpName(PairingOp op);
// "PairingOp.add" …
[[nodiscard]] QString pairingOpString(PairingOp op);

// One validated list message from the web account.
struct PairingPayload {
    PairingOp op = PairingOp::add;
    std::optional<QString> ref;
    QString kind;
    QString name;
    std::optional<QString> server;
    std::optional<QString> username;
    std::optional<QString> password;
    std::optional<QString> url;
    std::optional<QString> epgUrl;
    std::optional<QString> userAgent;
    std::optional<QString> referer;

    // Throws LinkingFormatError with the text the confirmation dialog can show.
    [[nodiscard]] static PairingPayload parse(const QJsonObject& object);
    // The box's plaintext: UTF-8 JSON of one object, then parse.
    [[nodiscard]] static PairingPayload fromPlaintext(const QByteArray& plaintext);

    [[nodiscard]] QStringList changes() const;
    [[nodiscard]] QString summary() const;

    bool operator==(const PairingPayload&) const = default;
};

// One catalog list as the web sees it in the device's summary.
struct DeviceListSummary {
    QString ref;
    QString kind;
    QString name;
    QString host;
    bool epg = false;

    // Name cut to 80 characters, host to 253. The summary writes the members in the
    // order ref, kind, name, host, epg.
    [[nodiscard]] QJsonObject toJson() const;
};

// The padded plaintext of the summary sent to a web session.
[[nodiscard]] QByteArray encodeListSummary(const QList<DeviceListSummary>& lists);

} // namespace lumivo
