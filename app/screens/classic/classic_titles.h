#pragma once

#include <QJsonObject>
#include <QString>

namespace lumivo {

// How the classic movie and series screens read the provider's titles and texts. Pure
// functions, shared by the category grids and the detail pages.
class ClassicTitles {
public:
    ClassicTitles() = delete;

    // The display title of a provider title: the last year of the form 19xx/20xx is taken
    // out wherever it appears, bracketed and parenthesised groups, (movies) the video
    // file extensions and everything from a "|" go, separators become spaces; the year
    // follows as " - 1999" (movies) or " (1999)" (series). Nothing left: the title as
    // given, with its year.
    [[nodiscard]] static QString cleanAndFormatTitle(const QString& title, bool series);

    // The first 19xx/20xx of a text; empty when it has none.
    [[nodiscard]] static QString firstYear(const QString& text);
    // The last one (matches taken left to right, not overlapping).
    [[nodiscard]] static QString lastYear(const QString& text);

    // The name with `year` taken off its very end, together with spaces, dashes and
    // brackets around it; the name itself when the year is not at its end.
    [[nodiscard]] static QString withoutTrailingYear(const QString& name, const QString& year);
    // "Name - 1999", or the name alone without a year.
    [[nodiscard]] static QString titleLine(const QString& name, const QString& year);
    // The name without its trailing year, or `fallback` when that leaves nothing.
    [[nodiscard]] static QString barTitle(const QString& name, const QString& year,
                                          const QString& fallback);

    // "N/A" for an empty or "n/a" rating, a number with one decimal, any other text as it is.
    [[nodiscard]] static QString ratingText(const QString& rating);

    // Empty, blank or "null" in any letter case: what providers send for "nothing".
    [[nodiscard]] static bool isBlank(const QString& text);

    // A value of a provider map as text: numbers as the servers print them, none as "".
    [[nodiscard]] static QString field(const QJsonObject& map, const QString& key);
};

} // namespace lumivo
