#pragma once
// Format names on the command line: catalogue labels (JPG, CR2), groups (images, audio-video, docs, all)
// and the extensions the results show (jpeg, tiff, mpeg4...), without regard to case.
#include <string>
#include <string_view>
#include <vector>

#include "scanners/FormatCatalogue.h"

namespace kovra::cli {

// The names of a comma-separated list, trimmed; empty names are left out.
std::vector<std::string> SplitFormatList(const std::string& list);

// The catalogue rows `name` stands for: every row of a group, the row of a label, or the rows whose files
// carry that extension. Empty when the name is none of these.
std::vector<const CatalogueRow*> RowsNamed(std::string_view name);

// The file extensions (lower case, no dot) the formats of `list` give. A name that is no format is taken
// as an extension itself: the files of a Deleted Recovery scan may have any. Empty when the list names
// nothing.
std::vector<std::u16string> ResultExtensionsFor(const std::string& list);

// The extensions results show that are no catalogue label (jpeg, tif, raw2...), for `kovra formats --names`.
std::vector<std::string> ResultOnlyNames();

}  // namespace kovra::cli
