#pragma once

#include <QString>
#include <QStringView>

namespace lumivo::item_names {

// A provider's name as it may be stored and shown on one line: without C0 control
// characters and DEL (a run of CR, LF and tab becomes one space) and without the
// bidirectional override and isolate characters, which would let a name show its
// characters in another order than they are stored ("evil.exe" as "exe.live"); the
// result is trimmed. A name that holds none of them comes back unchanged.
[[nodiscard]] QString oneLine(const QString& name);

// Xtream panels send names HTML-escaped ("Noticias &amp; Info"): the five named
// character references (amp, lt, gt, quot, apos) and numeric ones ("&#233;",
// "&#xE9;") are decoded, once and from left to right, so "&amp;lt;" gives "&lt;".
// Anything else, a reference without its ";" or a number that names no character
// among it, stays as written.
[[nodiscard]] QString decodeCharacterReferences(const QString& name);

} // namespace lumivo::item_names
