/*
 * Checks a header's name and value character by character without changing either; an empty value
 * passes, an empty name does not.
 */
#include "core/http_headers.h"

#include <QStringView>

namespace lumivo {

bool isHeaderName(const QString& name) {
    if (name.isEmpty())
        return false;
    for (QChar c : name) {
        const char16_t u = c.unicode();
        // Plain ASCII ranges rather than QChar::isLetter, which would also accept letters such as
        // ñ.
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') ||
                        (u >= '0' && u <= '9') || QStringView(u"!#$%&'*+-.^_`|~").contains(c);
        if (!ok)
            return false;
    }
    return true;
}

bool isSafeHeaderValue(const QString& value) {
    return !value.contains(u'\r') && !value.contains(u'\n') && !value.contains(QChar(u'\0'));
}

bool isSafeHeader(const QString& name, const QString& value) {
    return isHeaderName(name) && isSafeHeaderValue(value);
}

} // namespace lumivo
