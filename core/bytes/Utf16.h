#pragma once
// Names are UTF-16 in the core; these convert at the edges (terminal, file names, JSON).
#include <string>
#include <string_view>

namespace kovra {

// Invalid sequences become U+FFFD; never throws.
std::u16string Utf8ToUtf16(std::string_view text);
// Unpaired surrogates become U+FFFD; never throws.
std::string Utf16ToUtf8(std::u16string_view text);
// ASCII-only helper for the system's own texts ("jpeg", "FileType").
std::u16string AsciiToUtf16(std::string_view ascii);

}  // namespace kovra
