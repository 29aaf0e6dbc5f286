#pragma once

#include <string>
#include <vector>

// The process's command-line arguments as UTF-8, without the program name; none when
// the command line cannot be split.
[[nodiscard]] std::vector<std::string> ReadArguments();

// UTF-8 of `text`; empty for none and for text that is not valid UTF-16 (an unpaired
// surrogate).
[[nodiscard]] std::string WideToUtf8(const wchar_t* text);
