#pragma once

#include "domain/catalog.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace lumivo {

// Request headers of one stream in the order the list set them; a key set again keeps
// its place. Only "User-Agent" and "Referer" ever occur.
using M3uHeaders = HeaderMap;

namespace m3u_detail {

// One attribute as offsets from the start of the line it was read from.
struct AttrSpan {
    quint32 keyOffset;
    quint32 keyLength;
    quint32 valueOffset;
    quint32 valueLength;
};

// What the entries of a list point into: the decoded text, the few texts the parser
// had to make (names decoded from addresses) and the attributes of every entry.
// Entries share it, so a copied entry stays valid after its playlist is gone.
struct TextStore {
    QByteArray text;
    std::deque<QByteArray> made;
    std::vector<AttrSpan> attrs;
};

} // namespace m3u_detail

// One channel of a list. The texts stay views into the list until they are asked for,
// so a list of half a million entries costs little more than its own bytes.
class M3uEntry {
public:
    [[nodiscard]] QString name() const { return QString::fromUtf8(m_name); }
    [[nodiscard]] QString url() const { return QString::fromUtf8(m_url); }
    // Attributes of the entry's #EXTINF line, keys lower-case, values untrimmed.
    [[nodiscard]] QMap<QString, QString> attributes() const;
    [[nodiscard]] std::optional<QString> group() const;
    [[nodiscard]] const M3uHeaders& headers() const { return m_headers; }
    [[nodiscard]] std::optional<double> duration() const { return m_duration; }

    // The attribute's value trimmed; none when it is missing or blank. The key is
    // given in lower case.
    [[nodiscard]] std::optional<QString> attr(QByteArrayView key) const;

    // The same without making strings: the UTF-8 bytes of the list.
    [[nodiscard]] QByteArrayView nameView() const { return m_name; }
    [[nodiscard]] QByteArrayView urlView() const { return m_url; }
    [[nodiscard]] QByteArrayView groupView() const { return m_group; } // empty when none
    [[nodiscard]] QByteArrayView attrView(QByteArrayView key) const;   // empty when none

private:
    friend class M3uParser;

    std::shared_ptr<const m3u_detail::TextStore> m_store;
    QByteArrayView m_name;
    QByteArrayView m_url;
    QByteArrayView m_group;
    const char* m_attrBase = nullptr;
    quint32 m_attrFirst = 0;
    quint32 m_attrCount = 0;
    M3uHeaders m_headers;
    std::optional<double> m_duration;
};

} // namespace lumivo

// Views, a shared pointer and an implicitly shared list: safe to move with memcpy, which
// keeps growing a list of half a million entries cheap.
Q_DECLARE_TYPEINFO(lumivo::M3uEntry, Q_RELOCATABLE_TYPE);

namespace lumivo {

// A parsed channel list. Immutable; copies share their data.
class M3uPlaylist {
public:
    // Attributes of the #EXTM3U line, keys lower-case; empty without one.
    [[nodiscard]] const QMap<QString, QString>& attributes() const { return m_attributes; }
    [[nodiscard]] const QList<M3uEntry>& entries() const { return m_entries; }
    // Texts for the import report, in a fixed order.
    [[nodiscard]] const QStringList& warnings() const { return m_warnings; }
    // The guide addresses the header line announces.
    [[nodiscard]] QStringList epgUrls() const;

private:
    friend class M3uParser;

    QMap<QString, QString> m_attributes;
    QList<M3uEntry> m_entries;
    QStringList m_warnings;
};

// A list that cannot be imported; the message is shown to the user as it stands.
class M3uFormatException : public std::exception {
public:
    explicit M3uFormatException(QString message);

    [[nodiscard]] const QString& message() const { return m_message; }
    [[nodiscard]] QString toString() const;
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_message;
    QByteArray m_what;
};

} // namespace lumivo
