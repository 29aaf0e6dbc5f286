/*
 * Turns the offset records of a parsed list into texts on demand. The view functions resolve a
 * Span against the Store that entries share and return bytes inside it; the QString versions
 * convert those views. A view is therefore usable only while something still holds that Store. The
 * playlist part splits guide addresses out of the header attributes, and the exception prepares
 * its message texts when it is built.
 */
#include "data/m3u/m3u_playlist.h"

#include "data/m3u/m3u_attributes.h"
#include "data/m3u/m3u_text.h"

namespace lumivo {

using m3u_text::toQString;

// Needs a record and its Store: callers test m_record first, because a default-constructed entry
// has neither. The span is not checked against the text's size.
QByteArrayView M3uEntry::text(m3u_detail::Span span) const {
    return QByteArrayView(m_store->text.constData() + span.offset, span.length);
}

QByteArrayView M3uEntry::nameView() const {
    if (!m_record)
        return {};
    // A made name has its offset counted in Store::made, so resolving it through text() would cut
    // unrelated bytes out of the list.
    if (m_record->nameMade)
        return QByteArrayView(m_store->made.constData() + m_record->name.offset,
                              m_record->name.length);
    return text(m_record->name);
}

QByteArrayView M3uEntry::urlView() const {
    return m_record ? text(m_record->url) : QByteArrayView();
}

QByteArrayView M3uEntry::groupView() const {
    return m_record ? text(m_record->group) : QByteArrayView();
}

QString M3uEntry::name() const {
    return toQString(nameView());
}

QString M3uEntry::url() const {
    return toQString(urlView());
}

std::optional<QString> M3uEntry::group() const {
    const QByteArrayView group = groupView();
    if (group.isEmpty())
        return std::nullopt;
    return toQString(group);
}

const M3uHeaders& M3uEntry::headers() const {
    static const M3uHeaders kNone;
    // The stored number is one more than the index, which leaves 0 free for "none": 3 means
    // headers[2]. The static empty map lets both cases return a reference.
    if (!m_record || m_record->headers == 0)
        return kNone;
    return m_store->headers[m_record->headers - 1];
}

std::optional<double> M3uEntry::duration() const {
    if (!m_record || !m_record->hasDuration)
        return std::nullopt;
    return m_record->duration;
}

QMap<QString, QString> M3uEntry::attributes() const {
    QMap<QString, QString> map;
    if (!m_record)
        return map;
    m3u_text::scanAttributes(text(m_record->attributes),
                             [&](QByteArrayView key, QByteArrayView value) {
                                 // insert() overwrites, so of a key that is reported twice, also
                                 // in different case, the value reported last remains.
                                 map.insert(toQString(key).toLower(), toQString(value));
                             });
    return map;
}

void M3uEntry::attrViews(std::span<const QByteArrayView> keys,
                         std::span<QByteArrayView> values) const {
    // Cleared before the early return, so a caller that reuses its array never sees values of the
    // previous entry. values must be at least as long as keys, since it is indexed by key
    // position.
    for (QByteArrayView& v : values)
        v = {};
    if (!m_record || m_record->attributes.length == 0)
        return;
    m3u_text::scanAttributes(text(m_record->attributes),
                             [&](QByteArrayView key, QByteArrayView value) {
                                 for (size_t i = 0; i < keys.size(); ++i) {
                                     if (m3u_text::equalsNoCase(key, keys[i])) {
                                         // Only a present value counts as the key's; a later blank
                                         // one still replaces an earlier one.
                                         values[i] = m3u_text::trimmed(value);
                                         // A key given twice in keys fills only its first slot.
                                         break;
                                     }
                                 }
                             });
}

QByteArrayView M3uEntry::attrView(QByteArrayView key) const {
    QByteArrayView value;
    attrViews({&key, 1}, {&value, 1});
    return value;
}

std::optional<QString> M3uEntry::attr(QByteArrayView key) const {
    const QByteArrayView value = attrView(key);
    if (value.isEmpty())
        return std::nullopt;
    return toQString(value);
}

QStringList M3uPlaylist::epgUrls() const {
    static const char* const kKeys[] = {"url-tvg", "x-tvg-url", "tvg-url"};
    for (const char* key : kKeys) {
        // The first of the three keys that is present decides, even when its value holds no
        // address; the later keys are then not looked at.
        const auto it = m_attributes.constFind(QString::fromLatin1(key));
        if (it == m_attributes.constEnd())
            continue;
        QStringList urls;
        const QString& value = *it;
        auto separator = [](QChar c) { return c == u',' || m3u_text::isPatternSpace(c.unicode()); };
        qsizetype i = 0;
        while (i < value.size()) {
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

// m_what is built from m_message through toString(), so m_message has to stay declared before it
// in the class. Storing the bytes lets what() return a pointer without allocating.
M3uFormatException::M3uFormatException(QString message)
    : m_message(std::move(message))
    , m_what(toString().toUtf8()) {}

QString M3uFormatException::toString() const {
    return QStringLiteral("M3uFormatException: ") + m_message;
}

} // namespace lumivo
