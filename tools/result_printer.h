// How the tools print the rows of a result, in the output modes of the
// common SQL shells. `dump` is the tab-separated form of dataset_dump.h that
// other tools and tests compare against; it stays as it is. The others:
//
//   tsv       tab-separated with the dump form's escapes; NULL as the null text
//   csv       RFC 4180: fields with a comma, quote, line break or edge
//             space quoted, quotes doubled
//   table     aligned columns in ASCII borders, numbers to the right
//   box       the same with box-drawing lines (UTF-8 output only)
//   line      one "name = value" line per field, a blank line between rows
//   json      an array of objects; numbers and booleans bare, NULL as null;
//             always valid UTF-8 JSON (with --encoding cp1252 every
//             non-ASCII character is a \u escape)
//   markdown  a pipe table, '|' escaped, line breaks as <br>
//
// BLOB and GRAPHIC values show as their size ("<BLOB 1234 bytes>"), or as
// hex with blobHex; BYTES values as hex in every mode but dump. table, box
// and markdown show line breaks and tabs as \n and \t so that a row stays
// one line; table and box narrow their widest columns to fit `width`.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "tools/text_encoding.h"

namespace kv {
class TDataSet;
}

namespace kv::tools {

enum class OutputMode { kDump, kTsv, kCsv, kTable, kBox, kLine, kJson, kMarkdown };

// "dump", "tsv", ... as listed above; nothing for another name.
std::optional<OutputMode> ParseOutputMode(std::string_view name);
// "dump|tsv|csv|table|box|line|json|markdown", for help texts.
const char* OutputModeNames();

struct PrintSettings {
  OutputMode mode = OutputMode::kDump;
  bool headers = true;
  // What NULL shows as, in every mode but dump (\N) and json (null).
  std::string nullValue;
  bool blobHex = false;
  TextEncoding encoding = TextEncoding::kCp1252;
  // Columns table and box may fill; 0 for no limit.
  int width = 0;
};

// The width of the terminal on standard output; 0 when it is not one.
int TerminalWidth();

// Prints every record of the dataset from its first; returns the count.
uint64_t PrintResult(TDataSet& ds, std::ostream& out, const PrintSettings& settings);

}  // namespace kv::tools
