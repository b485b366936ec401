#pragma once
// Builds a scanner object by its class name, as the catalogue rows name them. Each family keeps its own
// table (image/, raw/, docs/, media/); a class no family knows yet yields null.
#include <memory>
#include <string_view>

#include "core/BaseScanner.h"

namespace kovra {

std::unique_ptr<CBaseScanner> CreateScanner(std::string_view className);

std::unique_ptr<CBaseScanner> CreateImageScanner(std::string_view className);
std::unique_ptr<CBaseScanner> CreateRawScanner(std::string_view className);
std::unique_ptr<CBaseScanner> CreateDocsScanner(std::string_view className);
std::unique_ptr<CBaseScanner> CreateMediaScanner(std::string_view className);

}  // namespace kovra
