#pragma once

#include <QString>

namespace lumivo {

// The key under which a channel name is matched against guide channels: lower case,
// Spanish accents folded, bracketed parts and decoration words (quality, codec,
// "backup"...) dropped, the remaining words joined. "La 1 HD (Backup)" gives "la1".
[[nodiscard]] QString epgNameKey(const QString& name);

} // namespace lumivo
