// kovra: the command-line program over the recovery core.
#include <CLI/CLI.hpp>

#include "cli/Commands.h"

int main(int argc, char** argv) {
  using namespace kovra::cli;
  CLI::App app{"kovra: recover lost and deleted photos, media and documents from drives and images"};
  app.require_subcommand(1);
  app.set_help_all_flag("--help-all", "Show the help of every command");

  CLI::App* scan = app.add_subcommand("scan", "Scan a drive or image");
  scan->require_subcommand(1);
  AddScanLostCommand(*scan);
  AddScanDeletedCommand(*scan);
  AddShowCommand(app);
  AddRecoverCommand(app);
  AddDrivesCommand(app);
  AddFormatsCommand(app);
  AddReportCommand(app);
  app.set_version_flag("--version", [] { return VersionText(); }, "Print the version and those of the libraries in use");

  RememberCommandLine(argc, argv);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return kExitUsage;
  }
  return ExitCodeValue();
}
