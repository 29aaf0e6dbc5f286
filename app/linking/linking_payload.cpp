/*
 * Turns the plaintext of a received message into a checked PairingPayload, and the device's lists
 * into the padded plaintext that goes back. Incoming data passes from fromPlaintext to parse,
 * which picks listRule or updateRule by version and operation; these read their members through
 * textField and passwordField, and a broken rule ends in LinkingFormatError. Outgoing lists pass
 * from encodeListSummary to summaryText, which is repeated with fewer lists until the size fits.
 * The linking_crypto functions wrap libsodium and initialise it on demand, so callers need no
 * setup call.
 */
#include "linking/linking_payload.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>

#include <sodium.h>

#include <mutex>

namespace lumivo {

namespace {

QString key(const char* text) {
    return QString::fromLatin1(text);
}

// Must run before any other libsodium call. sodium_init() returns a negative value only on
// failure. If the lambda throws, call_once leaves the flag unset, so the next caller tries again.
void ensureSodium() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (sodium_init() < 0)
            throw std::runtime_error("libsodium could not be initialised");
    });
}

// Length and cut in characters (code points), not UTF-16 units.
qsizetype characters(const QString& text) {
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A valid surrogate pair is stepped over as one character: "a" followed by an emoji has 3
        // UTF-16 units but counts as 2. A lone surrogate counts as one.
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        ++count;
    }
    return count;
}

bool hasControlCharacter(const QString& text) {
    for (const QChar c : text) {
        const ushort u = c.unicode();
        // Covers the C0 controls, DEL and the C1 controls; line breaks, which could split a
        // header, are in the first range.
        if (u <= 0x1F || (u >= 0x7F && u <= 0x9F))
            return true;
    }
    return false;
}

// Accepts absolute http and https addresses that have a host. Text without a scheme is refused,
// not completed.
bool isWebAddress(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    return (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

// Reduces an address to its host for display, so that user info, path and query, which may carry
// credentials, do not reach the text. A missing or invalid address gives an empty text.
QString hostOf(const std::optional<QString>& address) {
    if (!address)
        return {};
    const QUrl url(*address);
    return url.isValid() ? url.host() : QString();
}

const QString kUnexpectedType = QStringLiteral("Campo con tipo inesperado");

// Reads one optional text member. Missing, null and blank all come back as none, so callers test a
// single case; a wrong type or too long a text throws. The limit `max` counts characters after
// trimming, so surrounding blanks do not use it up.
std::optional<QString> textField(const QJsonObject& object, const char* name, qsizetype max,
                                 bool noControls = false) {
    const QJsonValue value = object.value(key(name));
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        throw LinkingFormatError(kUnexpectedType);
    // The control check works on the raw text: trimming first would hide a line break at either
    // end.
    const QString raw = value.toString();
    // These become request headers of the list's own reads.
    if (noControls && hasControlCharacter(raw))
        throw LinkingFormatError(kUnexpectedType);
    const QString text = raw.trimmed();
    if (characters(text) > max)
        throw LinkingFormatError(QStringLiteral("Campo demasiado largo"));
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// Unlike textField, this keeps the text exactly as received, since blanks can be part of a
// password. A password of one space is therefore accepted, while an empty one counts as none.
std::optional<QString> passwordField(const QJsonObject& object) {
    const QJsonValue value = object.value(key("password"));
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString() || characters(value.toString()) > 256)
        throw LinkingFormatError(QStringLiteral("Contraseña no válida"));
    const QString text = value.toString();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// Compiled once and shared. The references made by LinkingService are 22 characters of this
// alphabet, well inside the 8 to 64 allowed.
const QRegularExpression& refPattern() {
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{8,64}$"));
    return pattern;
}

// Reads a complete list for both add and replace; the two differ only in `op` and in whether a
// reference is given. The name is optional and becomes empty when missing.
PairingPayload listRule(const QJsonObject& object, PairingOp op, std::optional<QString> ref) {
    const std::optional<QString> kind = textField(object, "kind", 16);
    const QString name = textField(object, "name", 80).value_or(QString());
    PairingPayload p;
    p.op = op;
    p.ref = std::move(ref);
    p.name = name;
    // A missing kind compares unequal to both names and ends in the throw at the bottom.
    if (kind == u"xtream") {
        p.kind = *kind;
        p.server = textField(object, "server", 2048);
        p.username = textField(object, "username", 256);
        p.password = passwordField(object);
        // The presence test comes before the dereference in isWebAddress, so the order of these
        // conditions matters.
        if (!p.server || !isWebAddress(*p.server) || !p.username || !p.password)
            throw LinkingFormatError(QStringLiteral("Datos Xtream incompletos"));
        return p;
    }
    if (kind == u"m3u") {
        p.kind = *kind;
        p.url = textField(object, "url", 2048);
        p.epgUrl = textField(object, "epg_url", 2048);
        // The guide address may be missing, but one that is given must be a web address too.
        if (!p.url || !isWebAddress(*p.url) || (p.epgUrl && !isWebAddress(*p.epgUrl)))
            throw LinkingFormatError(QStringLiteral("Dirección de lista no válida"));
        p.userAgent = textField(object, "user_agent", 256, true);
        p.referer = textField(object, "referer", 512, true);
        return p;
    }
    throw LinkingFormatError(QStringLiteral("Tipo de lista desconocido"));
}

// Reads a partial change to an existing list, whose reference parse has already checked. Since
// blank members read as none, an update can set a value but not clear one. `kind` stays empty, and
// members such as "server" or "url" are not looked at.
PairingPayload updateRule(const QJsonObject& object, QString ref) {
    PairingPayload p;
    p.op = PairingOp::update;
    p.ref = std::move(ref);
    p.epgUrl = textField(object, "epg_url", 2048);
    if (p.epgUrl && !isWebAddress(*p.epgUrl))
        throw LinkingFormatError(QStringLiteral("Dirección de guía no válida"));
    p.name = textField(object, "name", 80).value_or(QString());
    p.password = passwordField(object);
    p.userAgent = textField(object, "user_agent", 256, true);
    p.referer = textField(object, "referer", 512, true);
    // changes() doubles as the test for an empty update. A new updatable member must be listed
    // there as well, or a message that changes nothing else would be refused.
    if (p.changes().isEmpty())
        throw LinkingFormatError(QStringLiteral("Modificación sin cambios"));
    return p;
}

void appendJsonString(QByteArray& out, const QString& text) {
    out += '"';
    for (const QChar c : text) {
        const ushort u = c.unicode();
        switch (u) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        default:
            if (u < 0x20) {
                out += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0')).toLatin1();
            } else {
                out += QString(c).toUtf8();
            }
        }
    }
    out += '"';
}


// Writes the JSON by hand because QJsonObject sorts its keys and the summary has a fixed member
// order. The values still come from toJson(), so its length cuts apply. Only the first `taken`
// lists are written.
QByteArray summaryText(const QList<DeviceListSummary>& lists, qsizetype taken) {
    QByteArray out = "{\"v\":2,\"lists\":[";
    for (qsizetype i = 0; i < taken; ++i) {
        const QJsonObject o = lists.at(i).toJson();
        if (i > 0)
            out += ',';
        out += "{\"ref\":";
        appendJsonString(out, o.value(key("ref")).toString());
        out += ",\"kind\":";
        appendJsonString(out, o.value(key("kind")).toString());
        out += ",\"name\":";
        appendJsonString(out, o.value(key("name")).toString());
        out += ",\"host\":";
        appendJsonString(out, o.value(key("host")).toString());
        out += o.value(key("epg")).toBool() ? ",\"epg\":true}" : ",\"epg\":false}";
    }
    out += ']';
    // Tells the receiver that lists were left out, whether by the count limit or by the size
    // limit.
    if (taken < lists.size())
        out += ",\"truncated\":true";
    out += '}';
    return out;
}

} // namespace

// The base class is initialised before the member, so the text is read here before it is moved
// away.
LinkingFormatError::LinkingFormatError(QString message)
    : std::runtime_error(message.toStdString())
    , m_message(std::move(message)) {}

LinkingTypeError::LinkingTypeError(const QString& what)
    : std::runtime_error(what.toStdString()) {}

LinkingCryptoError::LinkingCryptoError()
    : std::runtime_error("sealed box does not open") {}

// The first `count` characters (code points) of the text; a surrogate pair is never cut.
QString firstCharacters(const QString& text, qsizetype count) {
    // `i` counts UTF-16 units and `taken` counts characters. With "a", an emoji and "b", a count
    // of 2 stops at i = 3, just behind the pair.
    qsizetype taken = 0;
    qsizetype i = 0;
    while (i < text.size() && taken < count) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        ++i;
        ++taken;
    }
    return text.left(i);
}

namespace linking_crypto {

std::optional<QByteArray> decodeBase64Strict(const QString& text) {
    ensureSodium();
    const QByteArray ascii = text.toUtf8();
    // Four characters decode to three bytes; the extra 3 cover a remainder and keep the buffer
    // from being empty. A 44-character key gets 36 bytes of room and uses 32.
    QByteArray out(ascii.size() / 4 * 3 + 3, Qt::Uninitialized);
    size_t length = 0;
    const char* end = nullptr;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), size_t(out.size()),
                          ascii.constData(), size_t(ascii.size()), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return std::nullopt;
    // When given an end pointer, libsodium stops at a stray character without reporting an error.
    // Comparing the end is what refuses text with something behind valid base64.
    if (end != ascii.constData() + ascii.size())
        return std::nullopt;
    out.truncate(qsizetype(length));
    return out;
}

QString encodeBase64(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toBase64());
}

QByteArray publicKeyOf(const QByteArray& secretKey) {
    ensureSodium();
    // The libsodium call takes no length and reads exactly 32 bytes, so a shorter key would be
    // read past its end.
    if (secretKey.size() != kKeyBytes)
        throw LinkingFormatError(QStringLiteral("Clave del dispositivo no válida"));
    QByteArray pk(kKeyBytes, Qt::Uninitialized);
    if (crypto_scalarmult_base(reinterpret_cast<unsigned char*>(pk.data()),
                               reinterpret_cast<const unsigned char*>(secretKey.constData())) != 0)
        throw LinkingFormatError(QStringLiteral("Clave del dispositivo no válida"));
    return pk;
}

// Encrypts for the holder of the matching secret key; the device itself cannot open the result
// again. The box is 48 bytes longer than the plaintext, so 4096 bytes become 4144.
QByteArray seal(const QByteArray& plaintext, const QByteArray& recipientPublicKey) {
    ensureSodium();
    if (recipientPublicKey.size() != kKeyBytes)
        throw LinkingFormatError(QStringLiteral("Clave de la web no válida."));
    QByteArray box(plaintext.size() + kSealOverhead, Qt::Uninitialized);
    if (crypto_box_seal(
            reinterpret_cast<unsigned char*>(box.data()),
            reinterpret_cast<const unsigned char*>(plaintext.constData()), size_t(plaintext.size()),
            reinterpret_cast<const unsigned char*>(recipientPublicKey.constData())) != 0)
        throw LinkingCryptoError();
    return box;
}

// Undoes seal() and needs both halves of the recipient's key pair. Short boxes, wrong key sizes
// and failed authentication all raise the same error, so the caller cannot tell them apart.
QByteArray open(const QByteArray& box, const QByteArray& publicKey, const QByteArray& secretKey) {
    ensureSodium();
    // Checked before the subtraction below, which would otherwise give a negative size. A box of
    // exactly 48 bytes is allowed and holds an empty plaintext.
    if (box.size() < kSealOverhead || publicKey.size() != kKeyBytes ||
        secretKey.size() != kKeyBytes)
        throw LinkingCryptoError();
    QByteArray plain(box.size() - kSealOverhead, Qt::Uninitialized);
    if (crypto_box_seal_open(reinterpret_cast<unsigned char*>(plain.data()),
                             reinterpret_cast<const unsigned char*>(box.constData()),
                             size_t(box.size()),
                             reinterpret_cast<const unsigned char*>(publicKey.constData()),
                             reinterpret_cast<const unsigned char*>(secretKey.constData())) != 0)
        throw LinkingCryptoError();
    return plain;
}

} // namespace linking_crypto

QString pairingOpName(PairingOp op) {
    switch (op) {
    case PairingOp::add:
        return QStringLiteral("add");
    case PairingOp::replace:
        return QStringLiteral("replace");
    case PairingOp::update:
        return QStringLiteral("update");
    }
    return {};
}

QString pairingOpString(PairingOp op) {
    return QStringLiteral("PairingOp.") + pairingOpName(op);
}

// Version 1 messages carry no operation and add a list; version 2 messages name an existing list
// and replace or update it. An "add" in version 2 is refused as unknown, and a missing or
// non-numeric "v" as an unsupported version.
PairingPayload PairingPayload::parse(const QJsonObject& object) {
    const QJsonValue v = object.value(key("v"));
    if (v.isDouble() && v.toDouble() == 1.0)
        return listRule(object, PairingOp::add, std::nullopt);
    if (v.isDouble() && v.toDouble() == 2.0) {
        const std::optional<QString> ref = textField(object, "ref", 64);
        if (!ref || !refPattern().match(*ref).hasMatch())
            throw LinkingFormatError(QStringLiteral("Referencia de lista no válida"));
        const std::optional<QString> op = textField(object, "op", 16);
        if (op == u"replace")
            return listRule(object, PairingOp::replace, ref);
        if (op == u"update")
            return updateRule(object, *ref);
        throw LinkingFormatError(QStringLiteral("Operación desconocida"));
    }
    throw LinkingFormatError(QStringLiteral("Versión de mensaje no soportada"));
}

PairingPayload PairingPayload::fromPlaintext(const QByteArray& plaintext) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(plaintext);
    // Asked only after the result is stored in a QString, because that is when the decoding runs.
    // Malformed bytes are refused here, not passed on as replacement characters.
    if (decoder.hasError())
        throw LinkingFormatError(QStringLiteral("Texto no válido"));
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw LinkingFormatError(QStringLiteral("No es un objeto"));
    return parse(doc.object());
}

// Lists what an update changes, in Spanish, for the summary line. The password is announced but
// its value is left out, and the guide is reduced to its host. The result is empty when nothing
// changes, which updateRule relies on.
QStringList PairingPayload::changes() const {
    QStringList out;
    if (!name.isEmpty())
        out << QStringLiteral("nombre «") + name + QStringLiteral("»");
    if (password)
        out << QStringLiteral("contraseña nueva");
    if (epgUrl)
        out << QStringLiteral("guía ") + hostOf(epgUrl);
    if (userAgent)
        out << QStringLiteral("User-Agent");
    if (referer)
        out << QStringLiteral("Referer");
    return out;
}

// One line describing the message. It shows hosts and, for Xtream, the user name, but not the
// password or a full address.
QString PairingPayload::summary() const {
    if (op == PairingOp::update)
        return QStringLiteral("Cambios: ") + changes().join(QStringLiteral(", "));
    if (kind == u"xtream")
        return QStringLiteral("Xtream Codes · ") + hostOf(server) + QStringLiteral(" · usuario ") +
               username.value_or(QString());
    QString line = QStringLiteral("Lista M3U · ") + hostOf(url);
    if (epgUrl)
        line += QStringLiteral(" · con guía");
    return line;
}

QJsonObject DeviceListSummary::toJson() const {
    return QJsonObject{{key("ref"), ref},
                       {key("kind"), kind},
                       {key("name"), firstCharacters(name, 80)},
                       {key("host"), firstCharacters(host, 253)},
                       {key("epg"), epg}};
}

// Builds the text that is then sealed. It takes at most 50 lists and drops them from the end until
// the JSON fits in 8192 bytes, then fills up with spaces, which JSON allows after the object. The
// sealed size thus shows a block count, not the exact length.
QByteArray encodeListSummary(const QList<DeviceListSummary>& lists) {
    qsizetype taken = std::min<qsizetype>(lists.size(), 50);
    QByteArray bytes = summaryText(lists, taken);
    while (bytes.size() > 8192 && taken > 0) {
        --taken;
        bytes = summaryText(lists, taken);
    }
    // Rounds up to a multiple of 4096: 5000 bytes give 9095 / 4096 = 2 blocks, so 8192, while
    // exactly 4096 stay 4096. An empty list of lists still fills one block.
    const qsizetype padded = (bytes.size() + 4095) / 4096 * 4096;
    bytes.append(padded - bytes.size(), ' ');
    return bytes;
}

} // namespace lumivo
