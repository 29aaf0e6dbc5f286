#pragma once

#include <QString>

#include <exception>

namespace lumivo {

// The text a page shows for a failure thrown by any service. Service failures carry a
// user message of their own (shown unchanged); store and format failures get a plain
// sentence; anything unknown gets a generic one. Never throws.
[[nodiscard]] QString errorText(std::exception_ptr failure);
[[nodiscard]] QString errorText(const std::exception& failure);

} // namespace lumivo
