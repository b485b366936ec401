// Placeholder until this command is written.
#include "cli/Commands.h"

namespace kovra::cli {

void AddDrivesCommand(CLI::App& app) { (void)app; }

}  // namespace kovra::cli
