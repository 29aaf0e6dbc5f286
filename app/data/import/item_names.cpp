#include "data/import/item_names.h"

#include <algorithm>
#include <array>

namespace lumivo::item_names {

namespace {

enum class Kind { keep, drop, space };

Kind kindOf(char16_t c) {
    if (c == u'\r' || c == u'\n' || c == u'\t')
        return Kind::space;
    if (c < 0x20 || c == 0x7F)
        return Kind::drop;
    // LRE, RLE, PDF, LRO, RLO; LRI, RLI, FSI, PDI.
    if ((c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069))
        return Kind::drop;
    return Kind::keep;
}

struct NamedReference {
    QStringView name;
    char16_t character;
};

constexpr std::array<NamedReference, 5> kNamed{{
    {u"amp", u'&'},
    {u"lt", u'<'},
    {u"gt", u'>'},
    {u"quot", u'"'},
    {u"apos", u'\''},
}};

// Longest reference body worth reading: "#x10FFFF" and one digit more is already
// out of range.
constexpr qsizetype kLongestBody = 10;

bool isCharacter(char32_t code) {
    return code > 0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
}

int digitOf(QChar c, bool hex) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (hex && u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (hex && u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// The character of a numeric reference body ("#233", "#xE9"); 0 when it names none.
char32_t numeric(QStringView body) {
    if (body.size() < 2 || body[0] != u'#')
        return 0;
    const bool hex = body[1] == u'x' || body[1] == u'X';
    const QStringView digits = body.sliced(hex ? 2 : 1);
    if (digits.isEmpty())
        return 0;
    char32_t code = 0;
    for (const QChar c : digits) {
        const int digit = digitOf(c, hex);
        if (digit < 0)
            return 0;
        code = code * (hex ? 16 : 10) + char32_t(digit);
        if (code > 0x10FFFF)
            return 0;
    }
    return isCharacter(code) ? code : 0;
}

} // namespace

QString oneLine(const QString& name) {
    const bool clean = std::all_of(name.cbegin(), name.cend(),
                                   [](QChar c) { return kindOf(c.unicode()) == Kind::keep; });
    if (clean)
        return name;
    QString out;
    out.reserve(name.size());
    bool inBreak = false;
    for (const QChar c : name) {
        switch (kindOf(c.unicode())) {
        case Kind::keep:
            out += c;
            inBreak = false;
            break;
        case Kind::space:
            if (!inBreak)
                out += u' ';
            inBreak = true;
            break;
        case Kind::drop:
            break;
        }
    }
    return out.trimmed();
}

QString decodeCharacterReferences(const QString& name) {
    qsizetype amp = name.indexOf(u'&');
    if (amp < 0)
        return name;
    QString out;
    out.reserve(name.size());
    qsizetype copied = 0;
    for (; amp >= 0; amp = name.indexOf(u'&', amp + 1)) {
        if (amp < copied)
            continue;
        const qsizetype semicolon = name.indexOf(u';', amp + 1);
        if (semicolon < 0)
            break;
        const QStringView body = QStringView(name).sliced(amp + 1, semicolon - amp - 1);
        if (body.size() > kLongestBody)
            continue;
        QString decoded;
        for (const NamedReference& named : kNamed) {
            if (body == named.name)
                decoded = QChar(named.character);
        }
        if (decoded.isEmpty()) {
            const char32_t code = numeric(body);
            if (code == 0)
                continue;
            decoded = QString::fromUcs4(&code, 1);
        }
        out += QStringView(name).sliced(copied, amp - copied);
        out += decoded;
        copied = semicolon + 1;
    }
    out += QStringView(name).sliced(copied);
    return out;
}

} // namespace lumivo::item_names
