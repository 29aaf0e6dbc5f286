/*
 * Turns the process's wide command line into UTF-8 strings without the program name; an argument
 * that cannot be converted stays in the list as an empty string.
 */
#include "arguments.h"

#include <windows.h>

#include <shellapi.h>

#include <climits>
#include <cwchar>

std::vector<std::string> ReadArguments() {
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments)
        return {};
    std::vector<std::string> utf8;
    for (int i = 1; i < count; ++i)
        utf8.push_back(WideToUtf8(arguments[i]));
    // The array and its strings are one block, freed once the copies are made.
    LocalFree(arguments);
    return utf8;
}

std::string WideToUtf8(const wchar_t* text) {
    if (!text)
        return {};
    const size_t length = std::wcslen(text);
    if (length == 0 || length > INT_MAX)
        return {};
    const int wide = static_cast<int>(length);
    // Without a buffer this call only measures; invalid UTF-16 makes it fail instead of being
    // replaced.
    const int bytes = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, wide, nullptr, 0,
                                          nullptr, nullptr);
    if (bytes <= 0)
        return {};
    std::string utf8(static_cast<size_t>(bytes), '\0');
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, wide, utf8.data(), bytes, nullptr,
                            nullptr) != bytes)
        return {};
    return utf8;
}
