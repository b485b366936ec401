#pragma once
// Files written by the program: renaming without replacing, and times set on an open file.
#include <cstdint>
#include <cstdio>
#include <string>

namespace kovra::platform {

// Renames `from` to `to` unless something already holds `to`. Returns 0, or the system's error number
// (EEXIST when `to` is taken). Never replaces `to`: on file systems that cannot rename without replacing,
// a link and an unlink are used, and where they cannot link either (FAT, exFAT) `to` is looked at first.
int RenameNoReplace(const std::string& from, const std::string& to);

// Sets the modification and access times of the open file `file` (seconds since 1970-01-01 UTC), which
// must hold no unwritten bytes in its buffer (fflush first). Returns false when the system refused.
bool SetOpenFileTimes(std::FILE* file, int64_t modified, int64_t accessed);

}  // namespace kovra::platform
