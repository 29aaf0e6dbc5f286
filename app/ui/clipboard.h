#pragma once

#include <QString>

namespace lumivo {

// Puts `text` on the system clipboard, as plain text.
void copyToClipboard(const QString& text);

} // namespace lumivo
