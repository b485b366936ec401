// kovra: the command-line program over the recovery core.
#include <CLI/CLI.hpp>

#include <iostream>
#include <string_view>

#include "cli/Commands.h"
#include "cli/Progress.h"

// Declares the commands, catches a missing scan method, then parses. Commands that register a
// callback, as `show` does, run inside app.parse, so everything they depend on must be set up
// before that call.
int main(int argc, char** argv) {
  using namespace kovra::cli;
  CLI::App app{"kovra: recover lost and deleted photos, media and documents from drives and images"};
  app.require_subcommand(1);
  // Progress options may stand before or after the command.
  app.fallthrough();
  bool quiet = false;
  std::string progress = "auto";
  app.add_flag("-q,--quiet", quiet, "Show no progress");
  app.add_option("--progress", progress, "auto: a bar on a terminal, lines otherwise; json: one JSON line a second; none")
      ->check(CLI::IsMember({"auto", "json", "none"}));
  // Runs after the options are read but before the callback of the chosen command, so the style is
  // settled when work starts. --quiet wins: with `-q --progress json` nothing is shown.
  app.parse_complete_callback([&] {
    SetProgressStyle(quiet || progress == "none" ? ProgressStyle::None
                     : progress == "json"        ? ProgressStyle::Json
                                                 : ProgressStyle::Auto);
  });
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
  // "kovra scan IMAGE": the method is missing.
  if (argc >= 2 && std::string_view(argv[1]) == "scan") {
    // A missing argument becomes an empty view, so plain `kovra scan` gets the explanation too.
    // Anything starting with "-", such as `kovra scan --help`, is left to the parser.
    const std::string_view method = argc >= 3 ? std::string_view(argv[2]) : std::string_view();
    if (method != "lost" && method != "deleted" && method.substr(0, 1) != "-") {
      std::cerr << "kovra: scan needs a method: `kovra scan lost SOURCE` finds files by their content (formatted "
                   "or damaged media), `kovra scan deleted SOURCE` reads a FAT, exFAT or NTFS volume and lists its "
                   "deleted and existing files."
                << std::endl;
      return kExitUsage;
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    // Help and version requests are ParseErrors as well in CLI11, so they have to be caught before
    // the general handler, which would turn them into usage errors.
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // Called for the message it prints; the library's own code is dropped in favour of kExitUsage.
    app.exit(e);
    return kExitUsage;
  }
  return ExitCodeValue();
}
