#include "data/m3u/m3u_playlist.h"

#include "data/m3u/m3u_text.h"

namespace lumivo {

QMap<QString, QString> M3uEntry::attributes() const {
    QMap<QString, QString> map;
    if (!m_store)
        return map;
    for (quint32 i = 0; i < m_attrCount; ++i) {
        const m3u_detail::AttrSpan& a = m_store->attrs[m_attrFirst + i];
        map.insert(QString::fromUtf8(m_attrBase + a.keyOffset, a.keyLength).toLower(),
                   QString::fromUtf8(m_attrBase + a.valueOffset, a.valueLength));
    }
    return map;
}

std::optional<QString> M3uEntry::group() const {
    if (m_group.isEmpty())
        return std::nullopt;
    return QString::fromUtf8(m_group);
}

QByteArrayView M3uEntry::attrView(QByteArrayView key) const {
    if (!m_store)
        return {};
    // The last attribute of a key wins, so look from the end.
    for (quint32 i = m_attrCount; i-- > 0;) {
        const m3u_detail::AttrSpan& a = m_store->attrs[m_attrFirst + i];
        if (m3u_text::equalsNoCase(QByteArrayView(m_attrBase + a.keyOffset, a.keyLength), key))
            return m3u_text::trimmed(QByteArrayView(m_attrBase + a.valueOffset, a.valueLength));
    }
    return {};
}

std::optional<QString> M3uEntry::attr(QByteArrayView key) const {
    const QByteArrayView value = attrView(key);
    if (value.isEmpty())
        return std::nullopt;
    return QString::fromUtf8(value);
}

QStringList M3uPlaylist::epgUrls() const {
    static const char* const kKeys[] = {"url-tvg", "x-tvg-url", "tvg-url"};
    for (const char* key : kKeys) {
        const auto it = m_attributes.constFind(QString::fromLatin1(key));
        if (it == m_attributes.constEnd())
            continue;
        QStringList urls;
        const QString& value = *it;
        qsizetype i = 0;
        while (i < value.size()) {
            auto separator = [](QChar c) {
                return c == u',' || m3u_text::isPatternSpace(c.unicode());
            };
            while (i < value.size() && separator(value[i]))
                ++i;
            const qsizetype start = i;
            while (i < value.size() && !separator(value[i]))
                ++i;
            const QStringView part = QStringView(value).mid(start, i - start);
            if (part.startsWith(u"http"))
                urls.append(part.toString());
        }
        return urls;
    }
    return {};
}

M3uFormatException::M3uFormatException(QString message)
    : m_message(std::move(message))
    , m_what(toString().toUtf8()) {}

QString M3uFormatException::toString() const {
    return QStringLiteral("M3uFormatException: ") + m_message;
}

} // namespace lumivo
