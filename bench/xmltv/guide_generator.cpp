/*
 * Writes an XMLTV guide piece by piece to a callback, so that its size isn't bound by memory. The
 * channels come first, then each channel's programmes, back to back from the start time to the end
 * of the last day. One random generator, seeded from the shape, is passed through the helpers and
 * makes the choices, so adding, dropping or moving a single draw changes the text that follows it.
 * The text gathers in one buffer that is counted as it is handed on.
 */
#include "guide_generator.h"

#include <array>
#include <cstdio>
#include <ctime>
#include <string>

namespace lumivo::bench {

namespace {

// A xorshift generator: a state of 0 would give 0 for ever, so it must start from another value.
struct Rng {
    uint64_t state;
    uint64_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
    // Gives 0 to n - 1, and n must be positive. The remainder is taken unsigned, so it can't be
    // negative.
    int below(int n) { return int(next() % uint64_t(n)); }
};

constexpr std::array kWords{"noticias",   "tiempo",    "deportes",    "cine",     "serie",
                            "documental", "magazine",  "concurso",    "directo",  "estreno",
                            "capítulo",   "temporada", "informativo", "debate",   "música",
                            "infantil",   "cocina",    "viajes",      "historia", "ciencia"};
constexpr std::array kCategories{"Noticias", "Deportes",        "Cine",  "Series", "Documentales",
                                 "Infantil", "Entretenimiento", "Música"};
constexpr std::array kPrefixes{"La", "Canal", "Tele", "Radio", "Sport", "Cine", "Mega", "Neo"};

// Shifts the instant and then formats it as UTC, so the machine's time zone plays no part: utc 0
// with offset -1 gives "19691231230000 -0100", still the same instant.
std::string xmltvTime(int64_t utc, int offsetHours) {
    const time_t local = time_t(utc + offsetHours * 3600);
    std::tm tm{};
    gmtime_r(&local, &tm);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d %c%02d00", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  offsetHours < 0 ? '-' : '+', offsetHours < 0 ? -offsetHours : offsetHours);
    return buf;
}

// Ends in a full stop and a space, two characters that the title cuts off again.
void sentence(Rng& rng, std::string& s, int words) {
    for (int i = 0; i < words; ++i) {
        if (i)
            s += ' ';
        s += kWords[size_t(rng.below(int(kWords.size())))];
    }
    s += ". ";
}

} // namespace

GuideCounts generateGuide(const GuideShape& shape,
                          const std::function<void(std::string_view)>& out) {
    GuideCounts counts;
    // The added 1 keeps seed 0 from giving state 0.
    Rng rng{shape.seed * 0x9E3779B97F4A7C15ull + 1};
    std::string buf;
    buf.reserve(1 << 20);
    auto flush = [&](bool force) {
        // Passes text on once it exceeds 512 KiB, half of what was reserved, so the buffer seldom
        // has to grow. The callback gets a view that is valid during the call alone, as the buffer
        // is cleared next.
        if (force || buf.size() > (1 << 19)) {
            counts.bytes += int64_t(buf.size());
            out(buf);
            buf.clear();
        }
    };
    buf += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE tv SYSTEM \"xmltv.dtd\">\n"
           "<tv generator-info-name=\"lumivo-bench\" source-info-name=\"bench\">\n";
    auto channelId = [](int c) { return "ch" + std::to_string(c) + ".es"; };
    for (int c = 0; c < shape.channels; ++c) {
        const std::string name =
            std::string(kPrefixes[size_t(c % int(kPrefixes.size()))]) + " " + std::to_string(c);
        buf += "  <channel id=\"" + channelId(c) + "\">\n    <display-name lang=\"es\">" + name +
               " HD</display-name>\n    <icon src=\"http://logos.example/" + std::to_string(c) +
               ".png\"/>\n    <url>http://tv.example/" + std::to_string(c) +
               "</url>\n  </channel>\n";
        flush(false);
    }
    const int64_t end = shape.startUtc + int64_t(shape.days) * 86400;
    for (int c = 0; c < shape.channels; ++c) {
        const std::string id = channelId(c);
        const int offset = (c % 3) - 1; // -0100, +0000, +0100
        int64_t t = shape.startUtc;
        while (t < end) {
            // Half an hour to two hours: about 21 programmes a day.
            static constexpr std::array kLengths{30, 45, 60, 60, 90, 120, 60, 84};
            // The eight lengths add up to 549 minutes, 68.6 on average. The last programme may run
            // past the end by less than two hours, since just its start is held to the limit.
            const int64_t stop = t + 60 * kLengths[size_t(rng.below(int(kLengths.size())))];
            buf += "  <programme start=\"" + xmltvTime(t, offset) + "\" stop=\"" +
                   xmltvTime(stop, offset) + "\" channel=\"" + id + "\">\n    <title lang=\"es\">";
            std::string title;
            sentence(rng, title, 2 + rng.below(3));
            // Has to come before the ampersand is added, or it would cut that text instead of the
            // full stop.
            title.resize(title.size() - 2);
            if (rng.below(16) == 0)
                title += " &amp; más";
            buf += title + "</title>\n";
            if (rng.below(4) == 0)
                buf += "    <sub-title lang=\"es\">Episodio " + std::to_string(rng.below(200)) +
                       "</sub-title>\n";
            buf += "    <desc lang=\"es\">";
            std::string desc;
            for (int i = 0; i < shape.descSentences; ++i)
                sentence(rng, desc, 4 + rng.below(8));
            // About one description in 32 is CDATA, and about as many carry an entity that XML
            // itself doesn't define, so parsers meet both. The second draw happens only when the
            // first one missed.
            if (rng.below(32) == 0)
                buf += "<![CDATA[" + desc + "]]>";
            else if (rng.below(32) == 0)
                buf += desc + "&nbsp;(R)";
            else
                buf += desc;
            buf += "</desc>\n    <category lang=\"es\">";
            buf += kCategories[size_t(rng.below(int(kCategories.size())))];
            buf += "</category>\n";
            // This numbering counts from zero: "3.11." is season 4, episode 12.
            if (rng.below(2) == 0)
                buf += "    <episode-num system=\"xmltv_ns\">" + std::to_string(rng.below(9)) +
                       "." + std::to_string(rng.below(30)) + ".</episode-num>\n";
            if (rng.below(3) == 0)
                buf += "    <icon src=\"http://img.example/p/" +
                       std::to_string(rng.next() % 1000000) + ".jpg\"/>\n";
            buf += "  </programme>\n";
            ++counts.programmes;
            // The next programme starts where this one stops, leaving no gaps or overlaps in a
            // channel.
            t = stop;
            flush(false);
        }
    }
    buf += "</tv>\n";
    // Forced, because what is left is usually below the limit; the byte count is complete only
    // after it.
    flush(true);
    return counts;
}

} // namespace lumivo::bench
