/*
 * Sets both times of a path through utimensat, with zero nanoseconds.
 */
#include "platform/FileTimes.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace kovra::platform {

bool SetFileTimes(const std::string& path, int64_t modified, int64_t accessed) {
  struct timespec times[2] = {};
  // utimensat expects access time first, then modification.
  times[0].tv_sec = time_t(accessed);
  times[1].tv_sec = time_t(modified);
  return ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace kovra::platform
