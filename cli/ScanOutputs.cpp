// Placeholder: printing, saving and recovery after a scan.
#include <iostream>

#include "cli/Commands.h"

namespace kovra::cli {

int FinishScan(const ScanOutputOptions& options, NIMB_CDiskDrive& drive, ResultNode* root, bool interrupted) {
  (void)options;
  (void)drive;
  (void)root;
  return interrupted ? kExitInterrupted : kExitOk;
}

}  // namespace kovra::cli
