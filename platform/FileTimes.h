#pragma once
// The times of files written by the program.
#include <cstdint>
#include <string>

namespace kovra::platform {

// Sets the modification and access times of the file or folder `path` (seconds since 1970-01-01 UTC); a
// link is not followed. Returns false when the system refused.
bool SetFileTimes(const std::string& path, int64_t modified, int64_t accessed);

}  // namespace kovra::platform
