#pragma once
// Short (8.3) names on FAT volumes are stored in the OEM code page of the system that wrote them. We read
// them as code page 437, the original PC code page and the default of the common formatters and drivers;
// bytes below 0x80 are ASCII.
#include <cstdint>

namespace kovra {

char16_t CodePage437ToUnicode(uint8_t byte);

}  // namespace kovra
