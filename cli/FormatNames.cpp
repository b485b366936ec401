/*
 * Resolves the format names a user types to rows of kCatalogue and to file extensions. A list is
 * split at commas, RowsNamed matches each name as a group, a label or an extension, and
 * ResultExtensionsFor gathers what the rows found give. ResultOnlyNames reads the same table the
 * other way, for extensions that are no label.
 */
#include "cli/FormatNames.h"

#include <algorithm>
#include <cctype>
#include <sstream>

#include "core/bytes/Utf16.h"

namespace kovra::cli {
namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which
  // bytes above 127 would give as plain char.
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
    // For a blank item the first erase empties the string, and npos + 1 wraps to 0 here, which is
    // harmless. " jpg , ,cr2" yields "jpg" and "cr2".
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
      named = row.HasName(key);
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
    // Reading name[0] relies on SplitFormatList leaving out empty names. ".XYZ" is added as "xyz".
    if (rows.empty()) add(Lower(name[0] == '.' ? name.substr(1) : name));
    for (const CatalogueRow* row : rows) {
      add(Lower(row->m_pszLabel));
      for (const char* e : row->m_names)
        if (e) add(e);
    }
  }
  std::vector<std::u16string> out;
  for (const std::string& e : extensions) out.push_back(Utf8ToUtf16(e));
  return out;
}

std::vector<std::string> ResultOnlyNames() {
  std::vector<std::string> names;
  for (const CatalogueRow& row : kCatalogue)
    for (const char* e : row.m_names) {
      if (!e) continue;
      const bool label = std::any_of(kCatalogue.begin(), kCatalogue.end(),
                                     [e](const CatalogueRow& r) { return Lower(r.m_pszLabel) == e; });
      // Several rows may share an extension; it is listed once, at its first place.
      if (!label && std::find(names.begin(), names.end(), e) == names.end()) names.push_back(e);
    }
  return names;
}

}  // namespace kovra::cli
