/*
 * Reduces a channel name to a compact key by lowering case, folding accents, cutting bracketed
 * parts, turning other characters into spaces, then filtering and joining words. The order
 * matters: the accent table and the word list hold lower-case text only, and the filter needs the
 * spaces left by earlier steps.
 */
#include "data/epg/epg_names.h"

#include <QSet>

namespace lumivo {

namespace {

// Compared with whole words only, so "TV 3" gives "3" while "TV3" stays "tv3". An entry with
// capitals, accents or punctuation would never match.
const QSet<QString>& droppedWords() {
    static const QSet<QString> words{
        QStringLiteral("sd"),    QStringLiteral("hd"),    QStringLiteral("fhd"),
        QStringLiteral("uhd"),   QStringLiteral("qhd"),   QStringLiteral("4k"),
        QStringLiteral("8k"),    QStringLiteral("2k"),    QStringLiteral("hevc"),
        QStringLiteral("h265"),  QStringLiteral("h264"),  QStringLiteral("x265"),
        QStringLiteral("avc"),   QStringLiteral("1080"),  QStringLiteral("1080p"),
        QStringLiteral("1080i"), QStringLiteral("720"),   QStringLiteral("720p"),
        QStringLiteral("576"),   QStringLiteral("576i"),  QStringLiteral("2160"),
        QStringLiteral("2160p"), QStringLiteral("50fps"), QStringLiteral("60fps"),
        QStringLiteral("25fps"), QStringLiteral("hdr"),   QStringLiteral("hdr10"),
        QStringLiteral("sdr"),   QStringLiteral("raw"),   QStringLiteral("backup"),
        QStringLiteral("bkp"),   QStringLiteral("bk"),    QStringLiteral("alt"),
        QStringLiteral("vip"),   QStringLiteral("multi"), QStringLiteral("multiaudio"),
        QStringLiteral("es"),    QStringLiteral("esp"),   QStringLiteral("spain"),
        QStringLiteral("tv"),
    };
    return words;
}

QChar folded(QChar c) {
    // The two strings pair up by index and must stay equally long: "é" at 4 gives the "e" at 4.
    static const QString from = QStringLiteral("áàäâéèëêíìïîóòöôúùüûñç");
    static const QString to = QStringLiteral("aaaaeeeeiiiioooouuuunc");
    const qsizetype i = from.indexOf(c);
    return i < 0 ? c : to[i];
}

bool kept(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '+' || u == ' ';
}

} // namespace

QString epgNameKey(const QString& name) {
    const QString lower = name.toLower();
    QString s;
    s.reserve(lower.size());
    for (QChar c : lower)
        s.append(folded(c));

    // Bracketed parts, left to right: "[" to the next "]", "(" to the next ")". An
    // opening bracket without its closing one stays (and becomes a space below).
    QString unbracketed;
    unbracketed.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == u'[' || c == u'(') {
            const qsizetype close = s.indexOf(c == u'[' ? u']' : u')', i + 1);
            if (close >= 0) {
                // The space keeps the neighbours apart: "uno(x)hd" becomes "uno hd", so "hd" can
                // still be dropped.
                unbracketed.append(u' ');
                i = close;
                continue;
            }
        }
        unbracketed.append(c);
    }

    QString key;
    QString cleaned;
    cleaned.reserve(unbracketed.size());
    for (QChar c : unbracketed)
        cleaned.append(kept(c) ? c : QChar(u' '));
    // The views point into cleaned, so it must not change during the loop. A name of dropped words
    // only, such as "HD TV", gives an empty key.
    for (QStringView word : QStringView(cleaned).split(u' ', Qt::SkipEmptyParts)) {
        if (!droppedWords().contains(word.toString()))
            key += word;
    }
    return key;
}

} // namespace lumivo
