#pragma once

#include <QtGlobal>

namespace lumivo {

// The byte budget of the decoded pictures the image provider keeps in memory.
inline constexpr qint64 kImageBudgetTelevision = 67'108'864; // 64 MiB
inline constexpr qint64 kImageBudgetDefault = 134'217'728;   // 128 MiB

[[nodiscard]] qint64 imageBudgetBytes();
void setImageBudgetBytes(qint64 bytes);

} // namespace lumivo
