#include "data/epg/xmltv_parser.h"

#include "core/network_errors.h"
#include "core/utf8_append.h"
#include "data/epg/gzip_stream.h"
#include "data/epg/utf8_repair.h"

#include <expat.h>

#include <cstring>
#include <string>
#include <unordered_map>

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

// A text of the open element that keeps its buffer from one element to the next: a
// guide has hundreds of thousands of programmes, and each would take its own.
class TextField {
public:
    void reset() { m_present = false; }
    void set(std::string_view value) {
        m_text.assign(value);
        m_present = true;
    }
    explicit operator bool() const { return m_present; }
    const std::string& operator*() const { return m_text; }
    const std::string* operator->() const { return &m_text; }

private:
    std::string m_text;
    bool m_present = false;
};

bool isXmlBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The raw value of attribute `name` in a start tag as written ("<programme a='x' ...>"),
// without its quotes. The tag is well formed: the parser has just accepted it.
std::optional<std::string_view> rawAttribute(std::string_view tag, std::string_view name) {
    size_t at = 1;
    while (at < tag.size() && !isXmlBlank(tag[at]) && tag[at] != '/' && tag[at] != '>')
        ++at;
    for (;;) {
        while (at < tag.size() && isXmlBlank(tag[at]))
            ++at;
        if (at >= tag.size() || tag[at] == '/' || tag[at] == '>')
            return std::nullopt;
        const size_t nameStart = at;
        while (at < tag.size() && tag[at] != '=' && !isXmlBlank(tag[at]))
            ++at;
        const std::string_view attr = tag.substr(nameStart, at - nameStart);
        while (at < tag.size() && (isXmlBlank(tag[at]) || tag[at] == '='))
            ++at;
        if (at >= tag.size())
            return std::nullopt;
        const char quote = tag[at];
        const size_t valueStart = at + 1;
        const size_t valueEnd = tag.find(quote, valueStart);
        if (valueEnd == std::string_view::npos)
            return std::nullopt;
        if (attr == name)
            return tag.substr(valueStart, valueEnd - valueStart);
        at = valueEnd + 1;
    }
}

// The replacement of a predefined entity or a character reference ("amp", "#233").
std::optional<std::string> standardEntity(std::string_view ref) {
    if (ref == "amp")
        return "&";
    if (ref == "lt")
        return "<";
    if (ref == "gt")
        return ">";
    if (ref == "quot")
        return "\"";
    if (ref == "apos")
        return "'";
    if (ref.size() < 2 || ref.front() != '#')
        return std::nullopt;
    const bool hex = ref[1] == 'x';
    unsigned long c = 0;
    for (size_t i = hex ? 2 : 1; i < ref.size(); ++i) {
        const char d = ref[i];
        const int v = d >= '0' && d <= '9'          ? d - '0'
                      : hex && d >= 'a' && d <= 'f' ? d - 'a' + 10
                      : hex && d >= 'A' && d <= 'F' ? d - 'A' + 10
                                                    : -1;
        if (v < 0 || c > 0x10FFFF)
            return std::nullopt;
        c = c * (hex ? 16 : 10) + unsigned(v);
    }
    // A reference to what no document may hold reads as U+FFFD.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) || c == 0)
        c = 0xFFFD;
    std::string out;
    appendUtf8(out, char32_t(c));
    return out;
}

} // namespace

struct XmltvReader::Impl {
    qint64 windowStart;
    qint64 windowEnd;
    qint64 maxBytes;
    ChannelFn onChannel;
    ProgrammeFn onProgramme;
    XmltvStats stats;
    MaybeGunzip gunzip;
    // A gzip file sent gzip-encoded arrives compressed twice (we take the transfer's
    // compression on ourselves, to count what it inflates to): a second layer inflates
    // here, a plain text passes.
    MaybeGunzip innerGunzip;
    Utf8Repair repair;
    XML_Parser parser = nullptr;
    std::exception_ptr callbackError;
    bool spent = false;

    // The open channel.
    bool inChannel = false;
    TextField channelId;
    TextField displayName;

    // The open programme.
    bool inProgramme = false;
    TextField progChannel;
    std::optional<qint64> startMs;
    std::optional<qint64> stopMs;
    TextField title;
    TextField desc;

    Collect collecting = Collect::none;
    std::string text;

    // Entities the document declares itself, with their replacement text.
    std::unordered_map<std::string, std::string> declared;
    // The start of the text until its XML declaration has been seen whole.
    std::string head;
    bool headDone = false;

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
        // Text is asked for only while an element is collected (beginCollect): most of
        // a guide is text nobody keeps.
        // Behave as if an external DTD subset existed (and load nothing for it): an
        // entity the document never declares is then reported to us instead of ending
        // the read, and we keep it as text.
        XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_UNLESS_STANDALONE);
        XML_UseForeignDTD(parser, XML_TRUE);
        XML_SetExternalEntityRefHandler(parser, &Impl::externalEntity);
        XML_SetSkippedEntityHandler(parser, &Impl::skippedEntity);
        XML_SetEntityDeclHandler(parser, &Impl::entityDecl);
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

    static void XMLCALL entityDecl(void* user, const XML_Char* name, int isParameterEntity,
                                   const XML_Char* value, int length, const XML_Char*,
                                   const XML_Char*, const XML_Char*, const XML_Char*) {
        if (!isParameterEntity && value)
            self(user)->declared.emplace(name, std::string(value, size_t(length)));
    }

    // The bytes of the event being reported (a start tag), as the document wrote them.
    [[nodiscard]] std::string_view rawEvent() const {
        int offset = 0;
        int size = 0;
        const char* buffer = XML_GetInputContext(parser, &offset, &size);
        const int count = XML_GetCurrentByteCount(parser);
        if (!buffer || count <= 0 || offset < 0 || offset + count > size)
            return {};
        return std::string_view(buffer + offset, size_t(count));
    }

    [[nodiscard]] bool isKnownEntity(std::string_view ref) const {
        return standardEntity(ref) || declared.count(std::string(ref)) > 0;
    }

    // An attribute's value with entities resolved. The parser drops an entity the
    // document never declares from an attribute (in text it reports it, and we keep it
    // as written); such a value is read again from the tag, keeping it there too.
    void attributeValue(const XML_Char** atts, const char* name, TextField& out) const {
        const char* parsed = attribute(atts, name);
        if (!parsed) {
            out.reset();
            return;
        }
        const std::string_view tag = rawEvent();
        if (tag.find('&') != std::string_view::npos) {
            const std::optional<std::string_view> raw = rawAttribute(tag, name);
            if (raw && hasUnknownEntity(*raw)) {
                out.set(decodeAttribute(*raw));
                return;
            }
        }
        out.set(parsed);
    }

    [[nodiscard]] bool hasUnknownEntity(std::string_view raw) const {
        for (size_t amp = raw.find('&'); amp != std::string_view::npos;
             amp = raw.find('&', amp + 1)) {
            const size_t semi = raw.find(';', amp);
            if (semi == std::string_view::npos)
                return false;
            if (!isKnownEntity(raw.substr(amp + 1, semi - amp - 1)))
                return true;
        }
        return false;
    }

    // As the parser reads an attribute: references resolved, each blank (a line end
    // written as CR LF counts once) a space; unknown entities kept as written.
    [[nodiscard]] std::string decodeAttribute(std::string_view raw) const {
        std::string out;
        out.reserve(raw.size());
        for (size_t i = 0; i < raw.size(); ++i) {
            const char c = raw[i];
            if (c == '&') {
                const size_t semi = raw.find(';', i);
                if (semi == std::string_view::npos) {
                    out.append(raw.substr(i));
                    break;
                }
                const std::string_view ref = raw.substr(i + 1, semi - i - 1);
                if (const std::optional<std::string> standard = standardEntity(ref))
                    out += *standard;
                else if (const auto it = declared.find(std::string(ref)); it != declared.end())
                    out += it->second;
                else
                    out.append(raw.substr(i, semi - i + 1));
                i = semi;
            } else if (c == '\r') {
                out += ' ';
                if (i + 1 < raw.size() && raw[i + 1] == '\n')
                    ++i;
            } else {
                out += isXmlBlank(c) ? ' ' : c;
            }
        }
        return out;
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
        XML_SetCharacterDataHandler(parser, &Impl::characters);
    }

    void endCollect() {
        collecting = Collect::none;
        XML_SetCharacterDataHandler(parser, nullptr);
    }

    void start(const char* name, const XML_Char** atts) {
        if (std::strcmp(name, "programme") == 0) {
            inProgramme = true;
            attributeValue(atts, "channel", progChannel);
            const char* s = attribute(atts, "start");
            const char* e = attribute(atts, "stop");
            startMs = s ? parseXmltvTimeMs(s) : std::nullopt;
            stopMs = e ? parseXmltvTimeMs(e) : std::nullopt;
            title.reset();
            desc.reset();
        } else if (std::strcmp(name, "channel") == 0) {
            inChannel = true;
            attributeValue(atts, "id", channelId);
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
            endCollect();
            if (!selfClosing) { // an empty element collects nothing and leaves the field open
                const std::string_view value = trimmed(text);
                if (what == Collect::title)
                    title.set(value);
                else if (what == Collect::desc)
                    desc.set(value);
                else
                    displayName.set(value);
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
        // The end of an outer programme whose inner one has already ended: nothing is
        // open any more, and nothing is counted twice.
        if (!inProgramme)
            return;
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

    void inflated(std::string_view piece) {
        // Only a compressed stream can hold another one.
        if (!gunzip.isGzip()) {
            decoded(piece);
            return;
        }
        innerGunzip.push(piece, [this](std::string_view inner) { decoded(inner); });
    }

    void decoded(std::string_view piece) {
        stats.bytes += qint64(piece.size());
        if (stats.bytes > maxBytes)
            throw XmltvTooLargeException(maxBytes);
        repair.push(piece, [this](std::string_view utf8) { toParser(utf8); });
    }

    void toParser(std::string_view utf8) {
        if (!headDone) {
            head.append(utf8);
            if (!declarationSeen(false))
                return;
            const std::string whole = std::move(head);
            head.clear();
            parseLarge(whole);
            return;
        }
        parseLarge(utf8);
    }

    void parseLarge(std::string_view utf8) {
        // Expat takes int lengths; pieces are far smaller, but stay safe.
        while (utf8.size() > size_t(1) << 30) {
            parse(utf8.substr(0, size_t(1) << 30), false);
            utf8.remove_prefix(size_t(1) << 30);
        }
        parse(utf8, false);
    }

    // Whether the start of the text has been seen far enough to know its XML
    // declaration, if it has one. A declaration that says standalone="yes" is read as
    // "no": the parser would otherwise refuse a whole guide for one entity it was never
    // told about (&nbsp; in a title), which without it it reports and we keep as text.
    bool declarationSeen(bool atEnd) {
        constexpr std::string_view kBom = "\xEF\xBB\xBF";
        constexpr std::string_view kOpen = "<?xml";
        // Longer than any declaration worth the name: past it, whatever it is goes on.
        constexpr size_t kLongest = 1024;
        const std::string_view whole(head);
        const size_t from = whole.starts_with(kBom) ? 3 : 0;
        const std::string_view rest = whole.substr(from);
        // Too short to tell yet: a start of the mark, or of "<?xml" after it.
        if (!atEnd && ((from == 0 && kBom.starts_with(whole)) ||
                       (rest.size() < kOpen.size() && kOpen.starts_with(rest))))
            return false;
        if (!rest.starts_with(kOpen)) {
            headDone = true;
            return true;
        }
        const size_t close = rest.find("?>");
        if (close == std::string_view::npos && !atEnd && head.size() < kLongest)
            return false;
        headDone = true;
        if (close == std::string_view::npos)
            return true;
        const size_t name = rest.substr(0, close).find("standalone");
        if (name == std::string_view::npos)
            return true;
        size_t at = from + name + 10;
        while (at < head.size() && (isXmlBlank(head[at]) || head[at] == '='))
            ++at;
        if (at + 5 <= from + close && (head[at] == '"' || head[at] == '\'') &&
            head.compare(at + 1, 3, "yes") == 0 && head[at + 4] == head[at])
            head.replace(at + 1, 3, "no");
        return true;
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
                       [this](std::string_view piece) { d->inflated(piece); });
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
    d->gunzip.finish([this](std::string_view piece) { d->inflated(piece); });
    d->innerGunzip.finish([this](std::string_view piece) { d->decoded(piece); });
    d->stats.gzip = d->gunzip.isGzip();
    d->repair.finish([this](std::string_view utf8) { d->toParser(utf8); });
    if (!d->headDone) {
        d->declarationSeen(true);
        const std::string rest = std::move(d->head);
        d->parseLarge(rest);
    }
    d->parse({}, true);
    return d->stats;
}

} // namespace lumivo
