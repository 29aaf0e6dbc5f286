#include "data/epg/xmltv_parser.h"

#include "core/network_errors.h"
#include "data/epg/gzip_stream.h"
#include "data/epg/utf8_repair.h"

#include <expat.h>

#include <cstring>
#include <string>

namespace lumivo {

// ---------------------------------------------------------------------------------------
// Counters and errors

QVariantMap XmltvStats::toJson() const {
    return {{QStringLiteral("channels"), channels},
            {QStringLiteral("programmes"), programmes},
            {QStringLiteral("matchedByName"), matchedByName},
            {QStringLiteral("out_of_window"), outOfWindow},
            {QStringLiteral("invalid"), invalid},
            {QStringLiteral("bytes"), bytes},
            {QStringLiteral("gzip"), gzip}};
}

QStringList XmltvStats::jsonKeys() {
    return {QStringLiteral("channels"),      QStringLiteral("programmes"),
            QStringLiteral("matchedByName"), QStringLiteral("out_of_window"),
            QStringLiteral("invalid"),       QStringLiteral("bytes"),
            QStringLiteral("gzip")};
}

QString XmltvTooLargeException::toString() const {
    return QStringLiteral("La guía XMLTV supera el límite de 400 MB.");
}

const char* XmltvTooLargeException::what() const noexcept {
    return "La gu\xC3\xAD"
           "a XMLTV supera el l\xC3\xAD"
           "mite de 400 MB.";
}

// ---------------------------------------------------------------------------------------
// Time stamps

namespace {

// Days from 1970-01-01 to the given proleptic Gregorian date (month 1..12).
constexpr qint64 daysFromCivil(qint64 y, qint64 m, qint64 d) {
    y -= m <= 2;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const qint64 yoe = y - era * 400;
    const qint64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Reads `count` digits at `pos`; false when they are not all there.
bool digits(std::string_view s, size_t& pos, int count, int& value) {
    if (pos + size_t(count) > s.size())
        return false;
    int v = 0;
    for (int i = 0; i < count; ++i) {
        const char c = s[pos + size_t(i)];
        if (!isDigit(c))
            return false;
        v = v * 10 + (c - '0');
    }
    value = v;
    pos += size_t(count);
    return true;
}

} // namespace

std::optional<qint64> parseXmltvTimeMs(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && isSpace(s[b]))
        ++b;
    while (e > b && isSpace(s[e - 1]))
        --e;
    s = s.substr(b, e - b);

    size_t pos = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!digits(s, pos, 4, year) || !digits(s, pos, 2, month) || !digits(s, pos, 2, day))
        return std::nullopt;
    if (digits(s, pos, 2, hour) && digits(s, pos, 2, minute))
        digits(s, pos, 2, second);

    // Out-of-range fields roll over into the next unit, as a calendar would add them.
    qint64 y = year;
    qint64 m0 = month - 1;
    y += m0 >= 0 ? m0 / 12 : -((11 - m0) / 12);
    m0 = ((m0 % 12) + 12) % 12;
    qint64 seconds = (daysFromCivil(y, m0 + 1, 1) + (day - 1)) * 86400 + qint64(hour) * 3600 +
                     qint64(minute) * 60 + second;

    while (pos < s.size() && isSpace(s[pos]))
        ++pos;
    if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
        const int sign = s[pos] == '+' ? 1 : -1;
        size_t p = pos + 1;
        int oh = 0, om = 0;
        if (digits(s, p, 2, oh)) {
            if (p < s.size() && s[p] == ':')
                ++p;
            if (digits(s, p, 2, om))
                seconds -=
                    sign * (qint64(oh) * 3600 + qint64(om) * 60); // the fields were local time
        }
    }
    return seconds * 1000;
}

std::optional<QDateTime> parseXmltvTime(const std::optional<QString>& text) {
    if (!text)
        return std::nullopt;
    const QByteArray utf8 = text->toUtf8();
    const auto ms = parseXmltvTimeMs(std::string_view(utf8.constData(), size_t(utf8.size())));
    if (!ms)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(*ms, Qt::UTC);
}

// ---------------------------------------------------------------------------------------
// The reader

namespace {

constexpr std::string_view kUntitled = "Sin t\xC3\xADtulo";

// White space as a trim of the text sees it: ASCII controls and spaces plus the
// Unicode spaces (no-break space, the en/em family, ideographic space, BOM...).
size_t spaceAt(const std::string& s, size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D))
        return 1;
    const auto at = [&](size_t k) {
        return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0;
    };
    if (c == 0xC2 && (at(1) == 0x85 || at(1) == 0xA0))
        return 2;
    if (c == 0xE1 && at(1) == 0x9A && at(2) == 0x80)
        return 3;
    if (c == 0xE2 && at(1) == 0x80 &&
        ((at(2) >= 0x80 && at(2) <= 0x8A) || at(2) == 0xA8 || at(2) == 0xA9 || at(2) == 0xAF))
        return 3;
    if (c == 0xE2 && at(1) == 0x81 && at(2) == 0x9F)
        return 3;
    if (c == 0xE3 && at(1) == 0x80 && at(2) == 0x80)
        return 3;
    if (c == 0xEF && at(1) == 0xBB && at(2) == 0xBF)
        return 3;
    return 0;
}

// The start of the UTF-8 character that ends at `end` (exclusive).
size_t charStartBefore(const std::string& s, size_t end) {
    size_t i = end - 1;
    while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80 && end - i < 4)
        --i;
    return i;
}

std::string_view trimmed(const std::string& s) {
    size_t b = 0;
    while (b < s.size()) {
        const size_t n = spaceAt(s, b);
        if (!n)
            break;
        b += n;
    }
    size_t e = s.size();
    while (e > b) {
        const size_t start = charStartBefore(s, e);
        if (start < b || spaceAt(s, start) != e - start)
            break;
        e = start;
    }
    return std::string_view(s).substr(b, e - b);
}

const char* attribute(const XML_Char** atts, const char* name) {
    for (int i = 0; atts[i]; i += 2)
        if (std::strcmp(atts[i], name) == 0)
            return atts[i + 1];
    return nullptr;
}

enum class Collect { none, title, desc, displayName };

} // namespace

struct XmltvReader::Impl {
    qint64 windowStart;
    qint64 windowEnd;
    qint64 maxBytes;
    ChannelFn onChannel;
    ProgrammeFn onProgramme;
    XmltvStats stats;
    MaybeGunzip gunzip;
    Utf8Repair repair;
    XML_Parser parser = nullptr;
    std::exception_ptr callbackError;
    bool spent = false;

    // The open channel.
    bool inChannel = false;
    std::optional<std::string> channelId;
    std::optional<std::string> displayName;

    // The open programme.
    bool inProgramme = false;
    std::optional<std::string> progChannel;
    std::optional<qint64> startMs;
    std::optional<qint64> stopMs;
    std::optional<std::string> title;
    std::optional<std::string> desc;

    Collect collecting = Collect::none;
    std::string text;

    Impl(qint64 ws, qint64 we, qint64 cap, ChannelFn ch, ProgrammeFn pr)
        : windowStart(ws)
        , windowEnd(we)
        , maxBytes(cap)
        , onChannel(std::move(ch))
        , onProgramme(std::move(pr)) {
        // The document's own encoding declaration is overridden: we hand over UTF-8.
        parser = XML_ParserCreate("UTF-8");
        if (!parser)
            throw std::bad_alloc();
        XML_SetUserData(parser, this);
        XML_SetElementHandler(parser, &Impl::startElement, &Impl::endElement);
        XML_SetCharacterDataHandler(parser, &Impl::characters);
        // Behave as if an external DTD subset existed (and load nothing for it): an
        // entity the document never declares is then reported to us instead of ending
        // the read, and we keep it as text.
        XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_UNLESS_STANDALONE);
        XML_UseForeignDTD(parser, XML_TRUE);
        XML_SetExternalEntityRefHandler(parser, &Impl::externalEntity);
        XML_SetSkippedEntityHandler(parser, &Impl::skippedEntity);
    }

    ~Impl() {
        if (parser)
            XML_ParserFree(parser);
    }

    static Impl* self(void* user) { return static_cast<Impl*>(user); }

    // Expat is C: nothing may be thrown through it. A callback's error stops the parser
    // and is rethrown once XML_Parse has returned.
    template <typename F> void guarded(F&& f) {
        if (callbackError)
            return;
        try {
            f();
        } catch (...) {
            callbackError = std::current_exception();
            XML_StopParser(parser, XML_FALSE);
        }
    }

    // Nothing is ever fetched or read for a DTD: every external entity (the document
    // type's and the assumed one) reads as empty. Reading it at all is what makes expat
    // treat the entities it has not seen as possibly declared there.
    static int XMLCALL externalEntity(XML_Parser parser, const XML_Char* context, const XML_Char*,
                                      const XML_Char*, const XML_Char*) {
        XML_Parser empty = XML_ExternalEntityParserCreate(parser, context, nullptr);
        if (!empty)
            return XML_STATUS_ERROR;
        const XML_Status rc = XML_Parse(empty, "", 0, XML_TRUE);
        XML_ParserFree(empty);
        return rc == XML_STATUS_OK ? XML_STATUS_OK : XML_STATUS_ERROR;
    }

    static void XMLCALL skippedEntity(void* user, const XML_Char* name, int isParameterEntity) {
        Impl* d = self(user);
        if (isParameterEntity || d->collecting == Collect::none)
            return;
        d->text += '&';
        d->text += name;
        d->text += ';';
    }

    static void XMLCALL characters(void* user, const XML_Char* s, int len) {
        Impl* d = self(user);
        if (d->collecting != Collect::none)
            d->text.append(s, size_t(len));
    }

    static void XMLCALL startElement(void* user, const XML_Char* name, const XML_Char** atts) {
        Impl* d = self(user);
        d->guarded([&] { d->start(name, atts); });
    }

    static void XMLCALL endElement(void* user, const XML_Char* name) {
        Impl* d = self(user);
        // Expat reports no bytes for the end of an element written as <x/>.
        const bool selfClosing = XML_GetCurrentByteCount(d->parser) == 0;
        d->guarded([&] { d->end(name, selfClosing); });
    }

    void beginCollect(Collect what) {
        collecting = what;
        text.clear();
    }

    void start(const char* name, const XML_Char** atts) {
        if (std::strcmp(name, "programme") == 0) {
            inProgramme = true;
            const char* ch = attribute(atts, "channel");
            progChannel = ch ? std::optional<std::string>(ch) : std::nullopt;
            const char* s = attribute(atts, "start");
            const char* e = attribute(atts, "stop");
            startMs = s ? parseXmltvTimeMs(s) : std::nullopt;
            stopMs = e ? parseXmltvTimeMs(e) : std::nullopt;
            title.reset();
            desc.reset();
        } else if (std::strcmp(name, "channel") == 0) {
            inChannel = true;
            const char* id = attribute(atts, "id");
            channelId = id ? std::optional<std::string>(id) : std::nullopt;
            displayName.reset();
        } else if (std::strcmp(name, "title") == 0) {
            if (inProgramme && progChannel && !title)
                beginCollect(Collect::title);
        } else if (std::strcmp(name, "desc") == 0) {
            if (inProgramme && progChannel && !desc)
                beginCollect(Collect::desc);
        } else if (std::strcmp(name, "display-name") == 0) {
            if (inChannel && channelId && !displayName)
                beginCollect(Collect::displayName);
        }
    }

    [[nodiscard]] static const char* collectName(Collect c) {
        switch (c) {
        case Collect::title:
            return "title";
        case Collect::desc:
            return "desc";
        case Collect::displayName:
            return "display-name";
        case Collect::none:
            break;
        }
        return "";
    }

    void end(const char* name, bool selfClosing) {
        if (collecting != Collect::none && std::strcmp(name, collectName(collecting)) == 0) {
            const Collect what = collecting;
            collecting = Collect::none;
            if (!selfClosing) { // an empty element collects nothing and leaves the field open
                std::string value(trimmed(text));
                if (what == Collect::title)
                    title = std::move(value);
                else if (what == Collect::desc)
                    desc = std::move(value);
                else
                    displayName = std::move(value);
            }
            return;
        }
        if (std::strcmp(name, "programme") == 0) {
            endProgramme(selfClosing);
        } else if (std::strcmp(name, "channel") == 0) {
            if (channelId && !channelId->empty()) {
                ++stats.channels;
                if (onChannel)
                    onChannel(*channelId, displayName ? std::string_view(*displayName)
                                                      : std::string_view(*channelId));
            }
            inChannel = false;
            channelId.reset();
            displayName.reset();
        }
    }

    void endProgramme(bool selfClosing) {
        inProgramme = false;
        if (selfClosing) {
            ++stats.invalid;
            return;
        }
        if (!progChannel || progChannel->empty() || !startMs) {
            ++stats.invalid;
            return;
        }
        const qint64 s = *startMs;
        const qint64 e = stopMs ? *stopMs : s + 30 * 60 * 1000;
        if (s >= e) {
            ++stats.invalid;
            return;
        }
        if (e < windowStart || s > windowEnd) {
            ++stats.outOfWindow;
            return;
        }
        ++stats.programmes;
        if (!onProgramme)
            return;
        XmltvProgrammeView p;
        p.channel = *progChannel;
        p.startMs = s;
        p.stopMs = e;
        p.title = title && !title->empty() ? std::string_view(*title) : kUntitled;
        if (desc && !desc->empty())
            p.description = std::string_view(*desc);
        onProgramme(p);
    }

    void parse(std::string_view utf8, bool final) {
        const XML_Status rc = XML_Parse(parser, utf8.data(), int(utf8.size()), final);
        if (callbackError)
            std::rethrow_exception(callbackError);
        if (rc != XML_STATUS_OK) {
            throw FormatError(
                QStringLiteral("La guía XMLTV no es XML válido (línea %1: %2).")
                    .arg(XML_GetCurrentLineNumber(parser))
                    .arg(QString::fromUtf8(XML_ErrorString(XML_GetErrorCode(parser)))));
        }
    }

    void decoded(std::string_view piece) {
        stats.bytes += qint64(piece.size());
        if (stats.bytes > maxBytes)
            throw XmltvTooLargeException(maxBytes);
        repair.push(piece, [this](std::string_view utf8) {
            // Expat takes int lengths; pieces are far smaller, but stay safe.
            while (utf8.size() > size_t(1) << 30) {
                parse(utf8.substr(0, size_t(1) << 30), false);
                utf8.remove_prefix(size_t(1) << 30);
            }
            parse(utf8, false);
        });
    }
};

XmltvReader::XmltvReader(qint64 windowStartMs, qint64 windowEndMs, ChannelFn onChannel,
                         ProgrammeFn onProgramme, qint64 maxBytes)
    : d(std::make_unique<Impl>(windowStartMs, windowEndMs, maxBytes, std::move(onChannel),
                               std::move(onProgramme))) {}

XmltvReader::~XmltvReader() = default;

const XmltvStats& XmltvReader::stats() const {
    return d->stats;
}

void XmltvReader::feed(QByteArrayView chunk) {
    if (d->spent)
        throw std::logic_error("XmltvReader used after a failure");
    try {
        d->gunzip.push(std::string_view(chunk.data(), size_t(chunk.size())),
                       [this](std::string_view piece) { d->decoded(piece); });
        d->stats.gzip = d->gunzip.isGzip();
    } catch (...) {
        d->spent = true;
        throw;
    }
}

XmltvStats XmltvReader::finish() {
    if (d->spent)
        throw std::logic_error("XmltvReader used after a failure");
    d->spent = true;
    d->gunzip.finish([this](std::string_view piece) { d->decoded(piece); });
    d->stats.gzip = d->gunzip.isGzip();
    d->repair.finish([this](std::string_view utf8) { d->parse(utf8, false); });
    d->parse({}, true);
    return d->stats;
}

} // namespace lumivo
