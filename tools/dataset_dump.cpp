/*
 * Turns the records of an open dataset into tab-separated text lines. DumpDataSet walks the
 * records from the first and asks DumpFieldText for each value. That function escapes text through
 * EscapeDumpText, or prints an MD5 digest through HexText for blobs that are not memos. Each line
 * is converted to the chosen encoding as it is written.
 */
#include "tools/dataset_dump.h"

#include "storage/dataset/dataset.h"
#include "storage/format/md5_digest.h"
#include "storage/format/record_codec.h"

namespace kv {

std::string EscapeDumpText(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string DumpFieldText(TDataSet& ds, TField& field) {
  const auto& def = field.Definition();
  if (def.IsBlob()) {
    auto bytes = field.AsBytes();
    // A blob prints \N only when it has no bytes and its null flag is set in the record buffer. An
    // empty blob that is not null prints the digest of zero bytes.
    if (bytes.empty() && FieldIsNull(def, ds.Buffer().data())) return "\\N";
    if (def.SubType == fstMemo) return EscapeDumpText(std::string(bytes.begin(), bytes.end()));
    auto digest = Md5(bytes.data(), bytes.size());
    return "md5:" + HexText(digest.data(), digest.size());
  }
  if (FieldIsNull(def, ds.Buffer().data())) return "\\N";
  return EscapeDumpText(FieldAsText(def, ds.Buffer().data()));
}

std::string HexText(const uint8_t* p, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    // Each byte gives two lower-case digits, high nibble first, so 0x3C becomes "3c".
    out += digits[p[i] >> 4];
    out += digits[p[i] & 15];
  }
  return out;
}

uint64_t DumpDataSet(TDataSet& ds, std::ostream& out, tools::TextEncoding encoding) {
  auto& fields = ds.Fields();
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) line += (i ? "\t" : "") + fields[i].FieldName();
  out << tools::TextOut(line, encoding) << "\n";
  uint64_t count = 0;
  // The count rises in the loop step, so it equals the number of records printed and leaves out
  // the header line.
  for (ds.First(); !ds.Eof(); ds.Next(), ++count) {
    line.clear();
    for (size_t i = 0; i < fields.size(); ++i)
      line += (i ? "\t" : "") + DumpFieldText(ds, fields[i]);
    out << tools::TextOut(line, encoding) << "\n";
  }
  return count;
}

}  // namespace kv
