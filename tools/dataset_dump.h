// The text form in which the tools print records: a header line of field
// names, then one tab-separated line per record. NULL as \N; dates, times
// and timestamps as yyyy-mm-dd, hh:mm:ss.zzz and both; FLOAT with up to 17
// significant digits; BOOLEAN true/false; MEMO text with backslash, tab and
// line breaks escaped; BLOB and GRAPHIC as md5: and the hex MD5 of the
// content. Other tools compare against this form, so it does not change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

#include "tools/text_encoding.h"

namespace kv {

class TDataSet;
class TField;

std::string HexText(const uint8_t* p, size_t n);
// Backslash, tab and line breaks as \\, \t, \n and \r.
std::string EscapeDumpText(const std::string& s);
// One value of the current record in the dump form (Windows-1252).
std::string DumpFieldText(TDataSet& ds, TField& field);
// Prints every record of the dataset from its first; returns the count.
// Names and texts go out in `encoding`.
uint64_t DumpDataSet(TDataSet& ds, std::ostream& out,
                     tools::TextEncoding encoding = tools::TextEncoding::kCp1252);

}  // namespace kv
