/*
 * Holds the process-wide exit code and source opener that the subcommands share, and turns the
 * source a user typed into a name to open. Parsing --map replaces the opener, so a command that
 * asks for it in its callback reads the image through the map.
 */
#include <filesystem>
#include <iostream>

#include "cli/Commands.h"
#include "core/bytes/Utf16.h"
#include "platform/DriveDiscovery.h"
#include "sources/EwfImage.h"
#include "sources/SourceOpener.h"

namespace kovra::cli {
namespace {
int g_nExitCode = kExitOk;
BlockDeviceOpener g_fnSourceOpener;
}

void SetExitCode(int code) { g_nExitCode = code; }
int ExitCodeValue() { return g_nExitCode; }

void PrintError(const std::string& text) { std::cerr << "kovra: " << text << std::endl; }

std::string VersionText() {
  return std::string("kovra ") + KOVRA_VERSION + "\nlibewf " + sources::EwfLibraryVersion() + "\nlibblkid " +
         platform::VolumeProbeLibraryVersion();
}

BlockDeviceOpener SourceOpener() {
  // An opener that was never set tests false, so without --map the default one is built.
  return g_fnSourceOpener ? g_fnSourceOpener : sources::DefaultSourceOpener();
}

void AddRescueMapOption(CLI::App& cmd) {
  cmd.add_option_function<std::string>(
      "--map",
      [](const std::string& path) {
        std::vector<sources::ByteRange> unreadable;
        std::string error;
        // The exception ends CLI11's parse, so the command's callback does not run after a map
        // failed to load.
        if (!sources::LoadRescueMap(path, unreadable, error)) throw CLI::ValidationError(error);
        g_fnSourceOpener = sources::WithRescueMap(sources::DefaultSourceOpener(), std::move(unreadable));
      },
      "Map file of a rescue copy: sectors the copy could not read count as unreadable");
}

std::u16string SourceName(const std::string& source) {
  // "7" and "E:" count as device names, so a file called 7 must be typed as ./7.
  const bool driveNumber = !source.empty() && source.find_first_not_of("0123456789") == std::string::npos;
  const bool volumeLetter = source.size() == 2 && std::isalpha((unsigned char)source[0]) && source[1] == ':';
  if (driveNumber || volumeLetter || source.empty()) return Utf8ToUtf16(source);
  std::error_code ec;
  const std::filesystem::path abs = std::filesystem::absolute(source, ec);
  // The path is cleaned as text only: a/../b becomes b without looking at links.
  return Utf8ToUtf16(ec ? source : abs.lexically_normal().string());
}

}  // namespace kovra::cli
