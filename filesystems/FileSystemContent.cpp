#include "filesystems/FileSystemContent.h"

namespace kovra {

int ReadFileSystemItem(const ResultNode& node, NIMB_CDiskDrive& drive, std::FILE* out) {
  (void)node;
  (void)drive;
  (void)out;
  return 0;
}

}  // namespace kovra
