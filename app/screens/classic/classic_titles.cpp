/*
 * Cleans provider titles for display and reads years, ratings and fields out of provider data. The
 * cleaning runs as a chain of small passes, each returning new text to the next, and the year is
 * lifted out first and put back last. The other title functions work on a name and a year given
 * separately, and all of them strip the year through withoutTrailingYear(). No state is kept
 * between calls.
 */
#include "screens/classic/classic_titles.h"

#include "api/json_values.h"

#include <QRegularExpression>

#include <cmath>

namespace lumivo {

namespace {

// Only the ASCII digits count; QChar::isDigit() would also accept those of other scripts.
bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// Whether a year of the form 19xx or 20xx starts at `i`.
bool yearAt(const QString& text, qsizetype i) {
    if (i + 4 > text.size())
        return false;
    const QChar a = text.at(i), b = text.at(i + 1);
    // The characters around the four are not looked at, so "12019" holds the year 2019 at index 1.
    return ((a == u'1' && b == u'9') || (a == u'2' && b == u'0')) && isDigit(text.at(i + 2)) &&
           isDigit(text.at(i + 3));
}

// Every group from `open` to the nearest `close` on the same line goes, delimiters
// included; an opening without its closing stays.
QString withoutGroups(const QString& text, QChar open, QChar close) {
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        if (text.at(i) == open) {
            // Groups do not nest: in "[a[b]c]" the nearest closing ends the group, and "c]" stays.
            qsizetype j = i + 1;
            while (j < text.size() && text.at(j) != close && text.at(j) != u'\n')
                ++j;
            if (j < text.size() && text.at(j) == close) {
                i = j + 1;
                continue;
            }
        }
        out.append(text.at(i));
        ++i;
    }
    return out;
}

// The video file extensions, wherever they stand and in any letter case.
QString withoutExtensions(const QString& text) {
    static const QString kExtensions[] = {QStringLiteral(".mkv"), QStringLiteral(".mp4"),
                                          QStringLiteral(".avi"), QStringLiteral(".ts")};
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        bool removed = false;
        for (const QString& extension : kExtensions) {
            // The scan goes on after a removed extension and does not look back, so an extension
            // formed by the joined text stays: ".m.mkvkv" gives ".mkv".
            if (QStringView(text).mid(i).startsWith(extension, Qt::CaseInsensitive)) {
                i += extension.size();
                removed = true;
                break;
            }
        }
        if (!removed) {
            out.append(text.at(i));
            ++i;
        }
    }
    return out;
}

// From the first "|" to the end of its line.
QString withoutBarTail(QString text) {
    const qsizetype bar = text.indexOf(u'|');
    if (bar < 0)
        return text;
    // The line break itself is kept, and so are the lines after it.
    qsizetype end = text.indexOf(u'\n', bar);
    if (end < 0)
        end = text.size();
    text.remove(bar, end - bar);
    return text;
}

} // namespace

QString ClassicTitles::firstYear(const QString& text) {
    for (qsizetype i = 0; i + 4 <= text.size(); ++i) {
        if (yearAt(text, i))
            return text.mid(i, 4);
    }
    return {};
}

QString ClassicTitles::lastYear(const QString& text) {
    QString year;
    qsizetype i = 0;
    while (i + 4 <= text.size()) {
        if (yearAt(text, i)) {
            year = text.mid(i, 4);
            // Stepping over the whole match keeps matches apart: "201999" gives 2019, since the
            // 1999 inside it starts within the first match.
            i += 4;
        } else {
            ++i;
        }
    }
    return year;
}

QString ClassicTitles::cleanAndFormatTitle(const QString& title, bool series) {
    // Taken before any group is removed, because the year often stands in parentheses. The movie
    // "Heat (1995) [HD].mkv" loses the year, then "[HD]", "()" and ".mkv", and ends as "Heat -
    // 1995".
    const QString year = lastYear(title);
    QString text = title;
    // Each occurrence of this year goes, but a different year stays: "2001 (1968)" becomes "2001 -
    // 1968" for a movie.
    if (!year.isEmpty())
        text.remove(year);
    text = withoutGroups(text, u'[', u']');
    text = withoutGroups(text, u'(', u')');
    // This must run before dots become spaces, or no extension would be recognised.
    if (!series)
        text = withoutExtensions(text);
    text = withoutBarTail(std::move(text));
    for (QChar& c : text) {
        if (c == u'-' || c == u'_' || c == u'.')
            c = u' ';
    }
    text = text.simplified();
    // A title that is only a year comes back whole and then gets the year again: "1999" gives
    // "1999 - 1999" for a movie.
    if (text.isEmpty())
        text = title;
    if (year.isEmpty())
        return text;
    return series ? text + QStringLiteral(" (") + year + u')' : text + QStringLiteral(" - ") + year;
}

QString ClassicTitles::withoutTrailingYear(const QString& name, const QString& year) {
    // With an empty year the pattern below would still match, and would strip closing dashes and
    // brackets from the name.
    if (year.isEmpty())
        return name;
    // The year is escaped so that it matches literally. In "Heat (1995)" the match is " (1995)",
    // leaving "Heat"; "1995 Heat" has no match because the pattern is tied to the end.
    const QRegularExpression trailing(QStringLiteral("[\\s\\-\\(\\[]*") +
                                      QRegularExpression::escape(year) +
                                      QStringLiteral("[\\)\\]]*\\s*$"));
    const QRegularExpressionMatch match = trailing.match(name);
    if (!match.hasMatch())
        return name;
    QString rest = name;
    rest.remove(match.capturedStart(), match.capturedLength());
    return rest.trimmed();
}

QString ClassicTitles::titleLine(const QString& name, const QString& year) {
    if (year.isEmpty())
        return name;
    // Stripping first keeps the year from showing twice: "Heat (1995)" becomes "Heat - 1995".
    return withoutTrailingYear(name, year) + QStringLiteral(" - ") + year;
}

QString ClassicTitles::barTitle(const QString& name, const QString& year,
                                const QString& fallback) {
    const QString rest = withoutTrailingYear(name, year);
    // A name equal to its year, such as "1917", leaves nothing and takes the fallback.
    return rest.isEmpty() ? fallback : rest;
}

QString ClassicTitles::ratingText(const QString& rating) {
    const QString text = rating.trimmed();
    if (text.isEmpty() || text.compare(QStringLiteral("n/a"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("N/A");
    bool number = false;
    const double value = text.toDouble(&number);
    if (number && std::isfinite(value))
        return QString::number(value, 'f', 1);
    return rating;
}

bool ClassicTitles::isBlank(const QString& text) {
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() || trimmed.compare(QStringLiteral("null"), Qt::CaseInsensitive) == 0;
}

QString ClassicTitles::field(const QJsonObject& map, const QString& key) {
    return jsonTextOrEmpty(map.value(key));
}

} // namespace lumivo
