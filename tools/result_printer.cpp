/*
 * Turns the records of a dataset into text in one of eight output modes. PrintResult walks the
 * dataset from First to Eof and reads each value through ReadCell, which sets a null flag and
 * turns bytes into hex and blobs into hex or a size. Dump, TSV, CSV, line and JSON output stream
 * one record at a time; table, box and Markdown first gather every converted row into a Grid,
 * because a column's width depends on all its cells. Values stay in the engine's Windows-1252
 * until TextOut converts them, and widths are counted in characters of the converted text.
 */
#include "tools/result_printer.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "storage/dataset/dataset.h"
#include "storage/format/record_codec.h"
#include "storage/format/win1252_text.h"
#include "tools/dataset_dump.h"

namespace kv::tools {

namespace {

// Picks alignment (numbers to the right) and whether a JSON value may go out unquoted.
enum class Kind { kText, kNumber, kBoolean };

// One value of a record, in the engine's Windows-1252 (blob sizes and hex
// are ASCII).
struct Cell {
  // Null is kept apart from the text so each mode prints its own settings.nullValue for it.
  bool null = false;
  std::string text;
};

Kind KindOf(const TFieldDefinition& def) {
  switch (def.DataType) {
    case ftSmallInt:
    case ftInteger:
    case ftWord:
    case ftLargeInt:
    case ftFloat:
    case ftDecimal:
      return Kind::kNumber;
    case ftBoolean:
      return Kind::kBoolean;
    default:
      return Kind::kText;
  }
}

// A blob counts as null only when it is empty and its null flag is set; an empty non-null blob
// gives "" for a memo or "<BLOB 0 bytes>". A memo is its text; any other blob is hex or a size.
Cell ReadCell(TDataSet& ds, TField& field, const PrintSettings& settings) {
  const TFieldDefinition& def = field.Definition();
  const uint8_t* rec = ds.Buffer().data();
  Cell cell;
  if (def.IsBlob()) {
    std::vector<uint8_t> bytes = field.AsBytes();
    if (bytes.empty() && FieldIsNull(def, rec)) {
      cell.null = true;
    } else if (def.SubType == fstMemo) {
      cell.text.assign(bytes.begin(), bytes.end());
    } else if (settings.blobHex) {
      cell.text = HexText(bytes.data(), bytes.size());
    } else {
      cell.text = "<BLOB " + std::to_string(bytes.size()) + " bytes>";
    }
    return cell;
  }
  if (FieldIsNull(def, rec)) {
    cell.null = true;
    return cell;
  }
  cell.text = FieldAsText(def, rec);
  // BYTES and VARBYTES become hex of the raw bytes FieldAsText returned.
  if (def.DataType == ftBytes || def.DataType == ftVarBytes)
    cell.text = HexText(reinterpret_cast<const uint8_t*>(cell.text.data()), cell.text.size());
  return cell;
}

// Line breaks and tabs as visible escapes, so that a value stays on its line.
std::string OneLine(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\t')
      out += "\\t";
    else
      out += c;
  }
  return out;
}

std::string CsvField(const std::string& s) {
  // Quoted when the value holds a comma, quote, CR or LF, or begins or ends with a space; quotes
  // inside are doubled, so say "hi" becomes "say ""hi""". Tabs need no quoting.
  bool quote = s.find_first_of(",\"\r\n") != std::string::npos ||
               (!s.empty() && (s.front() == ' ' || s.back() == ' '));
  if (!quote) return s;
  std::string out = "\"";
  for (char c : s) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// A JSON string of Windows-1252 text: valid UTF-8 JSON in either output
// encoding, since non-ASCII characters become \u escapes when the output
// keeps raw bytes.
std::string JsonString(const std::string& s, TextEncoding encoding) {
  std::string out = "\"";
  char buf[8];
  for (unsigned char c : s) {
    if (c == '"')
      out += "\\\"";
    else if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\t')
      out += "\\t";
    else if (c < 0x20 || c == 0x7F) {
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else if (c >= 0x80 && encoding == TextEncoding::kCp1252) {
      std::snprintf(buf, sizeof buf, "\\u%04x", unsigned(Win1252ToCodePoint(c)));
      out += buf;
    } else {
      out += char(c);
    }
  }
  return TextOut(out, encoding) + "\"";
}

// A number as JSON: what the engine prints for NaN or infinity is no JSON
// number, so those go as strings.
bool IsJsonNumber(const std::string& s) {
  // JSON's number grammar: optional minus, no leading zero before another digit, a digit after any
  // point, digits in any exponent. "-0.5e+3" passes; "007", "1.", "+1", "NaN" and "inf" fail.
  size_t i = 0;
  if (i < s.size() && s[i] == '-') ++i;
  if (i >= s.size() || !std::isdigit(uint8_t(s[i]))) return false;
  if (s[i] == '0' && i + 1 < s.size() && std::isdigit(uint8_t(s[i + 1]))) return false;
  while (i < s.size() && std::isdigit(uint8_t(s[i]))) ++i;
  if (i < s.size() && s[i] == '.') {
    if (++i >= s.size() || !std::isdigit(uint8_t(s[i]))) return false;
    while (i < s.size() && std::isdigit(uint8_t(s[i]))) ++i;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (i >= s.size() || !std::isdigit(uint8_t(s[i]))) return false;
    while (i < s.size() && std::isdigit(uint8_t(s[i]))) ++i;
  }
  return i == s.size();
}

// Columns a converted text takes on a terminal: one per character (every
// Windows-1252 character is one column wide).
size_t Columns(const std::string& out, TextEncoding encoding) {
  // Continuation bytes do not start a character: "añb" in UTF-8 is 4 bytes but 3 columns.
  if (encoding == TextEncoding::kCp1252) return out.size();
  size_t n = 0;
  for (unsigned char c : out)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// The first `columns` characters of a converted text.
std::string Prefix(const std::string& out, size_t columns, TextEncoding encoding) {
  if (encoding == TextEncoding::kCp1252) return out.substr(0, columns);
  size_t n = 0, i = 0;
  // Stops at the byte that would start character columns+1, so a multi-byte character is never
  // split: "añb" with columns 2 gives "añ", 3 bytes.
  for (; i < out.size(); ++i) {
    if ((uint8_t(out[i]) & 0xC0) != 0x80) {
      if (n == columns) break;
      ++n;
    }
  }
  return out.substr(0, i);
}

struct Grid {
  std::vector<std::string> names;
  std::vector<Kind> kinds;
  std::vector<std::vector<std::string>> rows;  // converted, one line each
  std::vector<size_t> widths;
};

// The widths of the columns, narrowed from the widest down until the whole
// row, with `overhead` columns of borders per column plus `extra`, fits.
void FitWidths(Grid& g, int width, size_t overhead, size_t extra) {
  if (width <= 0 || g.widths.empty()) return;
  auto total = [&] {
    size_t t = extra;
    for (size_t w : g.widths) t += w + overhead;
    return t;
  };
  // Example: widths {20, 5}, overhead 3, extra 1 total 1 + 23 + 8 = 32; on a 30-column terminal
  // the first column drops to 18. Width 0 (no terminal) narrows nothing.
  while (total() > size_t(width)) {
    auto widest = std::max_element(g.widths.begin(), g.widths.end());
    if (*widest <= 3) break;  // nothing sensible is left to take
    --*widest;
  }
}

std::string Fitted(const std::string& s, size_t width, Kind kind, TextEncoding encoding, bool box) {
  size_t n = Columns(s, encoding);
  // Too-long text is cut and marked, box mode with the one-column "…", otherwise with three dots;
  // FitWidths only lowers a column wider than 3, so a cut column is at least 3 wide and width - 3
  // cannot wrap.
  if (n > width) {
    if (box) return Prefix(s, width - 1, encoding) + "\xE2\x80\xA6";
    return Prefix(s, width - 3, encoding) + "...";
  }
  std::string pad(width - n, ' ');
  return kind == Kind::kNumber ? pad + s : s + pad;
}

void PrintTable(Grid& g, std::ostream& out, const PrintSettings& settings) {
  // Box drawing characters exist only in UTF-8, so with Windows-1252 output box mode uses the
  // ASCII frame.
  bool box = settings.mode == OutputMode::kBox && settings.encoding == TextEncoding::kUtf8;
  FitWidths(g, settings.width, 3, 1);
  const char* h = box ? "\xE2\x94\x80" : "-";
  auto rule = [&](const char* left, const char* mid, const char* right) {
    std::string line = left;
    for (size_t i = 0; i < g.widths.size(); ++i) {
      if (i) line += mid;
      // Width + 2 spans the cell and the space on either side of it.
      for (size_t k = 0; k < g.widths[i] + 2; ++k) line += h;
    }
    out << line << right << "\n";
  };
  const char* v = box ? "\xE2\x94\x82" : "|";
  auto row = [&](const std::vector<std::string>& cells, bool header) {
    std::string line = v;
    for (size_t i = 0; i < cells.size(); ++i)
      line +=
          std::string(" ") +
          Fitted(cells[i], g.widths[i], header ? Kind::kText : g.kinds[i], settings.encoding, box) +
          " " + v;
    out << line << "\n";
  };
  if (box)
    rule("\xE2\x94\x8C", "\xE2\x94\xAC", "\xE2\x94\x90");
  else
    rule("+", "+", "+");
  if (settings.headers) {
    row(g.names, true);
    if (box)
      rule("\xE2\x94\x9C", "\xE2\x94\xBC", "\xE2\x94\xA4");
    else
      rule("+", "+", "+");
  }
  for (auto& r : g.rows) row(r, false);
  if (box)
    rule("\xE2\x94\x94", "\xE2\x94\xB4", "\xE2\x94\x98");
  else
    rule("+", "+", "+");
}

// Markdown is never narrowed to the terminal, so every width already fits its cells and Fitted
// only pads.
void PrintMarkdown(Grid& g, std::ostream& out, const PrintSettings& settings) {
  auto row = [&](const std::vector<std::string>& cells, bool header) {
    out << "|";
    for (size_t i = 0; i < cells.size(); ++i)
      out << " "
          << Fitted(cells[i], g.widths[i], header ? Kind::kText : g.kinds[i], settings.encoding,
                    false)
          << " |";
    out << "\n";
  };
  if (settings.headers) {
    row(g.names, true);
    out << "|";
    // A number column's rule ends in ':' to right-align it: width 5 gives " ----: |"; the minimum
    // width of 3 set in PrintResult keeps at least three characters in each rule.
    for (size_t i = 0; i < g.widths.size(); ++i)
      out << (g.kinds[i] == Kind::kNumber ? " " + std::string(g.widths[i] - 1, '-') + ": |"
                                          : " " + std::string(g.widths[i], '-') + " |");
    out << "\n";
  }
  for (auto& r : g.rows) row(r, false);
}

// A pipe is escaped, CRLF, CR or LF each become one <br>, and a tab four spaces, so the value
// stays in one table cell.
std::string MarkdownCell(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '|')
      out += "\\|";
    else if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n')
      continue;
    else if (c == '\n' || c == '\r')
      out += "<br>";
    else if (c == '\t')
      out += "    ";
    else
      out += c;
  }
  return out;
}

}  // namespace

std::optional<OutputMode> ParseOutputMode(std::string_view name) {
  static const std::pair<const char*, OutputMode> kModes[] = {
      {"dump", OutputMode::kDump}, {"tsv", OutputMode::kTsv},
      {"csv", OutputMode::kCsv},   {"table", OutputMode::kTable},
      {"box", OutputMode::kBox},   {"line", OutputMode::kLine},
      {"json", OutputMode::kJson}, {"markdown", OutputMode::kMarkdown}};
  // Names match exactly, case included; OutputModeNames lists the same eight for messages.
  for (auto& [n, mode] : kModes)
    if (name == n) return mode;
  return std::nullopt;
}

const char* OutputModeNames() {
  return "dump|tsv|csv|table|box|line|json|markdown";
}

int TerminalWidth() {
  // 0 when stdout is not a terminal or reports no width, which FitWidths takes as no limit.
  winsize ws{};
  if (isatty(STDOUT_FILENO) && ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0)
    return ws.ws_col;
  return 0;
}

// Returns how many records were printed; every mode starts at First, so the dataset's current
// position is not kept.
uint64_t PrintResult(TDataSet& ds, std::ostream& out, const PrintSettings& settings) {
  auto& fields = ds.Fields();
  const TextEncoding enc = settings.encoding;
  uint64_t count = 0;
  switch (settings.mode) {
    // Values come from DumpFieldText and each whole line is converted once; the header line holds
    // the field names unescaped.
    case OutputMode::kDump: {
      std::string line;
      if (settings.headers) {
        for (size_t i = 0; i < fields.size(); ++i) line += (i ? "\t" : "") + fields[i].FieldName();
        out << TextOut(line, enc) << "\n";
      }
      for (ds.First(); !ds.Eof(); ds.Next(), ++count) {
        line.clear();
        for (size_t i = 0; i < fields.size(); ++i)
          line += (i ? "\t" : "") + DumpFieldText(ds, fields[i]);
        out << TextOut(line, enc) << "\n";
      }
      return count;
    }
    case OutputMode::kTsv:
    case OutputMode::kCsv: {
      bool csv = settings.mode == OutputMode::kCsv;
      // TSV escapes with EscapeDumpText and CSV quotes with CsvField; the null text goes through
      // the same function as values.
      auto field = [&](const std::string& s) { return csv ? CsvField(s) : EscapeDumpText(s); };
      std::string line;
      if (settings.headers) {
        for (size_t i = 0; i < fields.size(); ++i)
          line += (i ? (csv ? "," : "\t") : "") + field(fields[i].FieldName());
        out << TextOut(line, enc) << "\n";
      }
      for (ds.First(); !ds.Eof(); ds.Next(), ++count) {
        line.clear();
        for (size_t i = 0; i < fields.size(); ++i) {
          Cell c = ReadCell(ds, fields[i], settings);
          line +=
              (i ? (csv ? "," : "\t") : "") + (c.null ? field(settings.nullValue) : field(c.text));
        }
        out << TextOut(line, enc) << "\n";
      }
      return count;
    }
    case OutputMode::kLine: {
      // Names are right-aligned to the widest one, measured after conversion; records are
      // separated by a blank line.
      size_t nameWidth = 0;
      std::vector<std::string> names;
      for (auto& f : fields) {
        names.push_back(TextOut(f.FieldName(), enc));
        nameWidth = std::max(nameWidth, Columns(names.back(), enc));
      }
      for (ds.First(); !ds.Eof(); ds.Next(), ++count) {
        if (count) out << "\n";
        for (size_t i = 0; i < fields.size(); ++i) {
          Cell c = ReadCell(ds, fields[i], settings);
          out << std::string(nameWidth - Columns(names[i], enc), ' ') << names[i] << " = "
              << TextOut(c.null ? settings.nullValue : c.text, enc) << "\n";
        }
      }
      return count;
    }
    case OutputMode::kJson: {
      // One object per record, "[]" for no records; booleans and numbers go out bare only when
      // their text is a valid JSON literal, otherwise as strings.
      out << "[";
      for (ds.First(); !ds.Eof(); ds.Next(), ++count) {
        out << (count ? ",\n" : "") << "{";
        for (size_t i = 0; i < fields.size(); ++i) {
          Cell c = ReadCell(ds, fields[i], settings);
          Kind kind = KindOf(fields[i].Definition());
          out << (i ? "," : "") << JsonString(fields[i].FieldName(), enc) << ":";
          if (c.null)
            out << "null";
          else if (kind == Kind::kBoolean && (c.text == "true" || c.text == "false"))
            out << c.text;
          else if (kind == Kind::kNumber && IsJsonNumber(c.text))
            out << c.text;
          else
            out << JsonString(c.text, enc);
        }
        out << "}";
      }
      out << "]\n";
      return count;
    }
    case OutputMode::kTable:
    case OutputMode::kBox:
    // These modes hold the whole result in memory, since no line can be printed before every
    // column's widest cell is known.
    case OutputMode::kMarkdown: {
      bool markdown = settings.mode == OutputMode::kMarkdown;
      auto shown = [&](const std::string& s) {
        return TextOut(markdown ? MarkdownCell(s) : OneLine(s), enc);
      };
      Grid g;
      for (auto& f : fields) {
        g.names.push_back(shown(f.FieldName()));
        g.kinds.push_back(KindOf(f.Definition()));
        // Widths start at the header's width, at least 3 for Markdown so its rule row has three
        // characters, otherwise at least 1.
        g.widths.push_back(std::max<size_t>(Columns(g.names.back(), enc), markdown ? 3 : 1));
      }
      for (ds.First(); !ds.Eof(); ds.Next(), ++count) {
        std::vector<std::string> row;
        for (size_t i = 0; i < fields.size(); ++i) {
          Cell c = ReadCell(ds, fields[i], settings);
          row.push_back(shown(c.null ? settings.nullValue : c.text));
          g.widths[i] = std::max(g.widths[i], Columns(row.back(), enc));
        }
        g.rows.push_back(std::move(row));
      }
      if (markdown)
        PrintMarkdown(g, out, settings);
      else
        PrintTable(g, out, settings);
      return count;
    }
  }
  return count;
}

}  // namespace kv::tools
