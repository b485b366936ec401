// kovra formats [--json] [--names]     the format catalogue that --formats chooses from
#include <iostream>

#include <nlohmann/json.hpp>

#include "cli/Commands.h"
#include "cli/FormatNames.h"

namespace kovra::cli {
namespace {

struct FormatsOptions {
  bool m_bJson = false;
  bool m_bNames = false;
};

void ListFormats(const FormatsOptions& options) {
  // Tested first, so --names wins when --json is given as well.
  if (options.m_bNames) {
    // These words must stay ones that RowsNamed accepts; its aliases, such as "documents", are
    // left out.
    for (const char* group : {"all", "images", "audio-video", "docs"}) std::cout << group << '\n';
    for (const CatalogueRow& row : kCatalogue) std::cout << row.m_pszLabel << '\n';
    for (const std::string& name : ResultOnlyNames()) std::cout << name << '\n';
    return;
  }
  if (options.m_bJson) {
    // Each object carries just the first of the row's names as its extension.
    nlohmann::json rows = nlohmann::json::array();
    for (const CatalogueRow& row : kCatalogue)
      rows.push_back({{"group", row.m_pszGroup}, {"label", row.m_pszLabel}, {"extension", row.m_names[0]}});
    std::cout << rows.dump(2) << '\n';
    return;
  }
  const char* group = "";
  for (const CatalogueRow& row : kCatalogue) {
    // A heading is printed when the group changes, so the rows of a group must stand together in
    // kCatalogue. The string_view makes this a comparison of text and not of addresses.
    if (std::string_view(group) != row.m_pszGroup) {
      group = row.m_pszGroup;
      std::cout << (row.m_pszGroup == kCatalogue.front().m_pszGroup ? "" : "\n") << group << ":\n";
    }
    std::cout << "  " << row.m_pszLabel << '\n';
  }
}

}  // namespace

void AddFormatsCommand(CLI::App& app) {
  // Shared with the callback, because the flags are written during parsing, when this function's
  // locals are gone.
  auto options = std::make_shared<FormatsOptions>();
  CLI::App* cmd = app.add_subcommand("formats", "List the formats that --formats chooses from, by group");
  cmd->add_flag("--json", options->m_bJson, "Print the catalogue as JSON");
  cmd->add_flag("--names", options->m_bNames, "Print only the names --formats accepts, one per line");
  cmd->callback([options] { ListFormats(*options); });
}

}  // namespace kovra::cli
