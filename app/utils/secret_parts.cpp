/*
 * Defines the text format behind long secrets and does no storage itself. A value that
 * needsParts() flags is cut by split(), each piece is filed under its partKey(), and
 * formatManifest() gives the text for the plain key. parseManifest() must accept what
 * formatManifest() writes, since the parts cannot be found without it.
 */
#include "utils/secret_parts.h"

#include <QStringList>

#include <limits>

namespace lumivo::secret_parts {

namespace {

const QString kManifestPrefix = QStringLiteral("lumivo_parts:1:");

bool isContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

std::optional<qint64> strictNumber(const QString& text) {
    // Eighteen digits stay below the qint64 maximum of about 9.2e18, so toLongLong() cannot
    // overflow.
    if (text.isEmpty() || text.size() > 18)
        return std::nullopt;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    return text.toLongLong();
}

} // namespace

bool isValidKey(const QString& key) {
    return !key.isEmpty() && !key.contains(kPartSeparator);
}

bool needsParts(const QString& value, qsizetype limit) {
    // The limit counts UTF-8 bytes, not characters: "ñ" alone takes 2.
    return looksLikeManifest(value) || value.toUtf8().size() > limit;
}

QString formatManifest(const Manifest& manifest) {
    return kManifestPrefix + QString::number(manifest.generation) + QLatin1Char(':') +
           QString::number(manifest.count) + QLatin1Char(':') + QString::number(manifest.bytes);
}

bool looksLikeManifest(const QString& stored) {
    return stored.startsWith(kManifestPrefix);
}

std::optional<Manifest> parseManifest(const QString& stored) {
    if (!looksLikeManifest(stored))
        return std::nullopt;
    const QStringList fields = stored.mid(kManifestPrefix.size()).split(QLatin1Char(':'));
    if (fields.size() != 3)
        return std::nullopt;
    const auto generation = strictNumber(fields[0]);
    const auto count = strictNumber(fields[1]);
    const auto bytes = strictNumber(fields[2]);
    // No piece is ever empty, so fewer bytes than parts means damage. The upper bounds keep the
    // casts below from wrapping.
    if (!generation || !count || !bytes || *generation == 0 ||
        *generation > std::numeric_limits<quint32>::max() || *count < 1 ||
        *count > std::numeric_limits<int>::max() || *bytes < *count)
        return std::nullopt;
    return Manifest{quint32(*generation), int(*count), qsizetype(*bytes)};
}

QString partKey(const QString& key, quint32 generation, int index) {
    return key + kPartSeparator + QString::number(generation) + QLatin1Char('.') +
           QString::number(index);
}

quint32 nextGeneration(quint32 generation) {
    // Wraps to 1 because parseManifest() refuses generation 0.
    return generation == std::numeric_limits<quint32>::max() ? 1 : generation + 1;
}

QList<QByteArray> split(const QByteArray& utf8, qsizetype limit) {
    // A UTF-8 character is at most 4 bytes, so any limit of 4 or more makes progress.
    limit = std::max<qsizetype>(limit, 4);
    QList<QByteArray> pieces;
    qsizetype start = 0;
    while (start < utf8.size()) {
        qsizetype end = std::min(start + limit, utf8.size());
        if (end < utf8.size()) {
            qsizetype cut = end;
            // utf8[cut] is the first byte of the next piece. With limit 4 and "aaañ" (5 bytes),
            // cut moves from 4 to 3, giving "aaa" and "ñ". If cut falls back to start, the text is
            // not valid UTF-8 and the full length is taken, so the loop still advances.
            while (cut > start && isContinuationByte(utf8[cut]))
                --cut;
            if (cut > start)
                end = cut;
        }
        pieces.append(utf8.mid(start, end - start));
        start = end;
    }
    return pieces;
}

} // namespace lumivo::secret_parts
