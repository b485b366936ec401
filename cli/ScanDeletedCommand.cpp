// Placeholder until this command is written.
#include "cli/Commands.h"

namespace kovra::cli {

void AddScanDeletedCommand(CLI::App& scan) { (void)scan; }

}  // namespace kovra::cli
