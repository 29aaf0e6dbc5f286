#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace lumivo::secret_parts {

// Some platform stores take values of a few kilobytes at most (Windows Credential
// Manager: 2,560 bytes), so a long value is kept as numbered parts under keys derived
// from its own, and the key itself holds a short manifest naming them. A value that
// merely looks like a manifest is stored as parts too, so reading is never ambiguous.

inline constexpr qsizetype kWindowsCredentialLimit = 2560;
// Below this a manifest would not fit in one entry.
inline constexpr qsizetype kMinimumLimit = 64;

// Keys of ours never contain this character; part keys always do.
inline constexpr QChar kPartSeparator = QLatin1Char('#');

struct Manifest {
    quint32 generation = 0;
    int count = 0;
    qsizetype bytes = 0;

    friend bool operator==(const Manifest&, const Manifest&) = default;
};

[[nodiscard]] bool isValidKey(const QString& key);

// Whether `value` must be stored as parts under an entry limit of `limit` bytes.
[[nodiscard]] bool needsParts(const QString& value, qsizetype limit);

[[nodiscard]] QString formatManifest(const Manifest& manifest);
// None when `stored` is an ordinary value.
[[nodiscard]] std::optional<Manifest> parseManifest(const QString& stored);
// Whether `stored` claims to be a manifest (it may still fail to parse).
[[nodiscard]] bool looksLikeManifest(const QString& stored);

[[nodiscard]] QString partKey(const QString& key, quint32 generation, int index);
// The generation after `generation`; never 0 and never the same.
[[nodiscard]] quint32 nextGeneration(quint32 generation);

// Cuts UTF-8 text into pieces of at most `limit` bytes without splitting a character,
// so every piece is valid text on its own.
[[nodiscard]] QList<QByteArray> split(const QByteArray& utf8, qsizetype limit);

} // namespace lumivo::secret_parts
