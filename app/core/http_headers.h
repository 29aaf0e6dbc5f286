#pragma once

#include <QString>

namespace lumivo {

// Request headers often come from a provider's playlist. Whatever sends them (Qt, libmpv,
// the loopback servers) writes names and values as they are, so a line break in one would
// add headers, or a second request, of the list's choosing.

// An HTTP token: letters, digits and !#$%&'*+-.^_`|~; never empty.
[[nodiscard]] bool isHeaderName(const QString& name);
// No CR, LF or NUL.
[[nodiscard]] bool isSafeHeaderValue(const QString& value);
// Both of the above: a header that can be sent as it is.
[[nodiscard]] bool isSafeHeader(const QString& name, const QString& value);

} // namespace lumivo
