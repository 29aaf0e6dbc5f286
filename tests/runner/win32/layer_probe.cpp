// Runs one function of the runner's Win32 layer on input from the command line and
// prints the result, for the runner tests under wine.
//
//   layer_probe wide-to-utf8 HEX   HEX: UTF-16 code units, four hex digits each, or
//                                  "none"; prints the UTF-8 result as hex
#include "arguments.h"

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

std::wstring FromHexUnits(const wchar_t* hex) {
    std::wstring units;
    for (size_t i = 0; i + 4 <= std::wcslen(hex); i += 4)
        units.push_back(
            static_cast<wchar_t>(std::wcstoul(std::wstring(hex + i, 4).c_str(), nullptr, 16)));
    return units;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3 || std::wcscmp(argv[1], L"wide-to-utf8") != 0) {
        std::fputs("usage: layer_probe wide-to-utf8 HEX|none\n", stderr);
        return 2;
    }
    const bool none = std::wcscmp(argv[2], L"none") == 0;
    const std::wstring text = none ? std::wstring() : FromHexUnits(argv[2]);
    const std::string utf8 = WideToUtf8(none ? nullptr : text.c_str());
    for (unsigned char byte : utf8)
        std::printf("%02x", byte);
    std::printf("\n");
    return 0;
}
