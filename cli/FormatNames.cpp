#include "cli/FormatNames.h"

#include <algorithm>
#include <cctype>
#include <sstream>

#include "core/bytes/Utf16.h"

namespace kovra::cli {
namespace {

// Extensions the scanners give their finds that differ from the row's label and icon extension.
struct ResultAlias {
  const char* m_pszExtension;
  const char* m_pszLabel;
};
constexpr ResultAlias kResultAliases[] = {
    {"jpeg", "JPG"}, {"tiff", "TIF"}, {"tiff", "TIFF"}, {"richo", "RICOH"}, {"mpeg4", "MP4"},
};

std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return out;
}

const char* GroupNamed(const std::string& key) {
  if (key == "images") return "Images";
  if (key == "audio-video" || key == "audio/video" || key == "audio" || key == "video") return "Audio/Video";
  if (key == "docs" || key == "documents") return "Docs";
  return nullptr;
}

}  // namespace

std::vector<std::string> SplitFormatList(const std::string& list) {
  std::vector<std::string> names;
  std::stringstream in(list);
  std::string item;
  while (std::getline(in, item, ',')) {
    item.erase(0, item.find_first_not_of(" \t"));
    item.erase(item.find_last_not_of(" \t") + 1);
    if (!item.empty()) names.push_back(item);
  }
  return names;
}

std::vector<const CatalogueRow*> RowsNamed(std::string_view name) {
  const std::string key = Lower(name);
  const char* group = GroupNamed(key);
  std::vector<const CatalogueRow*> rows;
  for (const CatalogueRow& row : kCatalogue) {
    bool named = key == "all" || (group && std::string_view(group) == row.m_pszGroup);
    if (!group && key != "all") {
      // A label first: "TIFF" is its own row, even though TIF files show as .tiff too.
      if (Lower(row.m_pszLabel) == key) return {&row};
      named = key == Lower(row.m_pszIconExt + 1);
      for (const ResultAlias& alias : kResultAliases)
        named = named || (key == alias.m_pszExtension && std::string_view(alias.m_pszLabel) == row.m_pszLabel);
    }
    if (named) rows.push_back(&row);
  }
  return rows;
}

std::vector<std::u16string> ResultExtensionsFor(const std::string& list) {
  std::vector<std::string> extensions;
  auto add = [&extensions](std::string e) {
    if (std::find(extensions.begin(), extensions.end(), e) == extensions.end()) extensions.push_back(std::move(e));
  };
  for (const std::string& name : SplitFormatList(list)) {
    const std::vector<const CatalogueRow*> rows = RowsNamed(name);
    if (rows.empty()) add(Lower(name[0] == '.' ? name.substr(1) : name));
    for (const CatalogueRow* row : rows) {
      add(Lower(row->m_pszLabel));
      add(Lower(row->m_pszIconExt + 1));
      for (const ResultAlias& alias : kResultAliases)
        if (std::string_view(alias.m_pszLabel) == row->m_pszLabel) add(alias.m_pszExtension);
    }
  }
  std::vector<std::u16string> out;
  for (const std::string& e : extensions) out.push_back(Utf8ToUtf16(e));
  return out;
}

std::vector<std::string> ResultOnlyNames() {
  std::vector<std::string> names;
  for (const ResultAlias& alias : kResultAliases) {
    const bool label = std::any_of(kCatalogue.begin(), kCatalogue.end(), [&alias](const CatalogueRow& row) {
      return Lower(row.m_pszLabel) == alias.m_pszExtension;
    });
    if (!label && std::find(names.begin(), names.end(), alias.m_pszExtension) == names.end())
      names.push_back(alias.m_pszExtension);
  }
  return names;
}

}  // namespace kovra::cli
