/*
 * Converts between the registry tree (RegistryKey) and the text of a regedit export. Decode drops
 * a UTF-8 byte order mark or converts UTF-16LE, splits the text into lines and checks the header.
 * It then walks the lines: a section line picks or creates its key under the root through
 * ParseSection, and value lines, joined over backslash continuations, go through ParseValue into
 * that key. Anything unusable is described in `skipped`. Encode writes the header, and EncodeKey
 * then walks the tree depth first: one section per key, with its values in stored order. A
 * repeated value name keeps its last data, since SetValue replaces the earlier one.
 */
#include "platform/registry_export.h"

#include <cstdio>
#include <optional>

#include "platform/name_case.h"
#include "platform/registry_error.h"

namespace kv::platform {
namespace {

constexpr std::string_view kOldHeader = "REGEDIT4";
// Hex lines are wrapped before this width, as regedit does.
constexpr size_t kHexLineWidth = 78;

// Only spaces and tabs count as blanks; Decode has already cut a '\r' from each line end.
std::string_view Trim(std::string_view s) {
  size_t b = 0;
  while (b < s.size() && (s[b] == ' ' || s[b] == '\t')) ++b;
  size_t e = s.size();
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

// Encodes one code point in 1 to 4 UTF-8 bytes, chosen by its range; e.g. U+00E9 is below 0x800
// and gives 0xC3 0xA9.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

// UTF-16LE bytes to UTF-8; unpaired surrogates become U+FFFD.
std::string Utf16LeToUtf8(const uint8_t* p, size_t n) {
  std::string out;
  // An odd last byte is dropped, since only whole 16-bit units are read.
  size_t units = n / 2;
  for (size_t i = 0; i < units; ++i) {
    uint32_t u = p[2 * i] | (uint32_t(p[2 * i + 1]) << 8);
    // A high surrogate followed by a low one is combined; e.g. D83D DE00 gives 0x10000 + (0x3D <<
    // 10) + 0x200 = U+1F600.
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < units) {
      uint32_t low = p[2 * i + 2] | (uint32_t(p[2 * i + 3]) << 8);
      if (low >= 0xDC00 && low < 0xE000) {
        AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    // Reached for any unit not consumed as a pair above. A lone surrogate of either half becomes
    // U+FFFD; every other unit is already its code point.
    AppendUtf8(out, (u >= 0xD800 && u < 0xE000) ? 0xFFFD : u);
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// 1 to 8 hex digits and nothing else.
std::optional<uint32_t> ParseHex32(std::string_view s) {
  // At most 8 digits, so the shifts never push bits out of 32; "ffffffff" gives the largest value,
  // 0xFFFFFFFF.
  if (s.empty() || s.size() > 8) return std::nullopt;
  uint32_t v = 0;
  for (char c : s) {
    int d = HexDigit(c);
    if (d < 0) return std::nullopt;
    v = (v << 4) | uint32_t(d);
  }
  return v;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  // Compares with SameName, so "DWORD:" and "Hex:" match as well as the lower-case forms.
  return s.size() >= prefix.size() && SameName(s.substr(0, prefix.size()), prefix);
}

// A quoted name or text starting at s[0] == '"'. Returns the unescaped text
// and sets `end` past the closing quote; nothing when the quote is not closed.
std::optional<std::string> ParseQuoted(std::string_view s, size_t& end) {
  std::string out;
  // Starts at 1 to step over the opening quote. Because a backslash takes the next character with
  // it, an escaped quote never ends the text.
  for (size_t i = 1; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') {
      end = i + 1;
      return out;
    }
    // A backslash with nothing after it falls through to the plain-character case below.
    if (c == '\\' && i + 1 < s.size()) {
      char e = s[++i];
      switch (e) {
        case '\\':
          out += '\\';
          break;
        case '"':
          out += '"';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case '0':
          out += '\0';
          break;
        default:  // not an escape of ours: keep it as it stands
          out += '\\';
          out += e;
      }
      continue;
    }
    out += c;
  }
  return std::nullopt;
}

// The counterpart of ParseQuoted: it escapes the same five characters that ParseQuoted unescapes,
// so quoting and parsing give back the same text, NUL characters included.
std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        out += c;
    }
  }
  return out + "\"";
}

// Parses comma-separated bytes of one or two hex digits; e.g. "01, ff,0a" gives {0x01, 0xFF,
// 0x0A}. A blank text is an empty list, not an error.
std::optional<std::vector<uint8_t>> ParseHexBytes(std::string_view s) {
  std::vector<uint8_t> bytes;
  s = Trim(s);
  if (s.empty()) return bytes;
  size_t pos = 0;
  for (;;) {
    size_t comma = s.find(',', pos);
    std::string_view token =
        Trim(s.substr(pos, comma == std::string_view::npos ? s.npos : comma - pos));
    bool last = comma == std::string_view::npos;
    // Only a final empty token after at least one byte is let go; "01,,02" and a lone "," both
    // fail.
    if (token.empty() && last && !bytes.empty()) break;  // tolerate a trailing comma
    // More than two digits would not fit a byte, so "100" is refused rather than cut down to 0x00.
    if (token.empty() || token.size() > 2) return std::nullopt;
    auto v = ParseHex32(token);
    if (!v) return std::nullopt;
    bytes.push_back(uint8_t(*v));
    if (last) break;
    pos = comma + 1;
  }
  return bytes;
}

// The value of one "name"=data line (data already joined over continuation
// lines); nothing when it is not a value we keep.
std::optional<RegistryValue> ParseValue(std::string_view line, std::string& why) {
  RegistryValue value;
  size_t pos = 0;
  // The line is not empty here: Decode passes only lines that start with '"' or '@'.
  if (line[0] == '@') {
    pos = 1;
  } else {
    auto name = ParseQuoted(line, pos);
    if (!name) {
      why = "unterminated value name";
      return std::nullopt;
    }
    value.name = std::move(*name);
  }
  std::string_view rest = Trim(line.substr(pos));
  if (rest.empty() || rest[0] != '=') {
    why = "no '=' after the value name";
    return std::nullopt;
  }
  std::string_view data = Trim(rest.substr(1));
  if (!data.empty() && data[0] == '"') {
    size_t end = 0;
    auto text = ParseQuoted(data, end);
    // Anything but blanks after the closing quote makes the line malformed.
    if (!text || !Trim(data.substr(end)).empty()) {
      why = "malformed text value";
      return std::nullopt;
    }
    value.type = kRegString;
    value.text = std::move(*text);
    return value;
  }
  if (data == "-") {
    why = "value deletion";
    return std::nullopt;
  }
  if (StartsWithNoCase(data, "dword:")) {
    // substr(6) steps over "dword:". The 8-digit limit of ParseHex32 keeps the value within 32
    // bits.
    auto v = ParseHex32(Trim(data.substr(6)));
    if (!v) {
      why = "malformed dword";
      return std::nullopt;
    }
    value.type = kRegDword;
    value.dword = *v;
    return value;
  }
  uint32_t type = 0;
  std::string_view bytesText;
  if (StartsWithNoCase(data, "hex:")) {
    type = kRegBinary;
    bytesText = data.substr(4);
  } else if (StartsWithNoCase(data, "hex(")) {
    // The type number sits between "hex(" and "):"; e.g. "hex(7):41,00" gives type 7 and the bytes
    // text "41,00".
    size_t close = data.find("):");
    auto t = close == data.npos ? std::nullopt : ParseHex32(data.substr(4, close - 4));
    if (!t) {
      why = "malformed hex type";
      return std::nullopt;
    }
    type = *t;
    bytesText = data.substr(close + 2);
  } else {
    why = "unknown value type";
    return std::nullopt;
  }
  auto bytes = ParseHexBytes(bytesText);
  if (!bytes) {
    why = "malformed hex bytes";
    return std::nullopt;
  }
  value.type = type;
  // The two types we read as text and integer may also come in hex form.
  if (type == kRegString) {
    // The NUL characters at the end are cut after conversion, so a terminator in the bytes does
    // not become part of the text.
    value.text = Utf16LeToUtf8(bytes->data(), bytes->size());
    while (!value.text.empty() && value.text.back() == '\0') value.text.pop_back();
  } else if (type == kRegDword) {
    if (bytes->size() != 4) {
      why = "dword of other than 4 bytes";
      return std::nullopt;
    }
    // Little-endian: the bytes 1e,00,00,00 give 0x1E, the same as dword:0000001e.
    value.dword = (*bytes)[0] | (uint32_t((*bytes)[1]) << 8) | (uint32_t((*bytes)[2]) << 16) |
                  (uint32_t((*bytes)[3]) << 24);
  } else {
    value.bytes = std::move(*bytes);
  }
  return value;
}

// "[HKEY_CURRENT_USER\A\B]" to {"A", "B"}; nothing for another hive, a
// deletion or a malformed path.
std::optional<std::vector<std::string>> ParseSection(std::string_view line, std::string& why) {
  // rfind takes the last ']', so a ']' inside a key name stays part of the name.
  size_t close = line.rfind(']');
  if (close == line.npos) {
    why = "section without ']'";
    return std::nullopt;
  }
  // Skips the opening '['; Decode calls this only for lines that start with it.
  std::string_view path = line.substr(1, close - 1);
  if (!path.empty() && path[0] == '-') {
    why = "key deletion";
    return std::nullopt;
  }
  std::vector<std::string> names;
  size_t pos = 0;
  for (;;) {
    // Splits on every backslash, since key names are not escaped; "HKEY_CURRENT_USER\A\B" gives
    // {"HKEY_CURRENT_USER", "A", "B"}.
    size_t sep = path.find('\\', pos);
    names.emplace_back(path.substr(pos, sep == path.npos ? path.npos : sep - pos));
    if (sep == path.npos) break;
    pos = sep + 1;
  }
  // names[0] always exists, because the split yields at least one name, possibly empty. The hive
  // is matched without regard to case and then removed.
  if (!SameName(names[0], RegistryExport::kHive)) {
    why = "key of another hive";
    return std::nullopt;
  }
  names.erase(names.begin());
  // A doubled or trailing backslash leaves an empty name, which cannot be a key. The bare hive
  // gives an empty path, which stands for the root itself.
  for (const std::string& name : names) {
    if (name.empty()) {
      why = "empty key name";
      return std::nullopt;
    }
  }
  return names;
}

// Writes the key's section and values, then recurses into its sub keys in stored order, adding
// each sub key's name to the path. The path starts as the hive.
void EncodeKey(const RegistryKey& key, const std::string& path, bool isRoot, std::string& out) {
  // The root gets a section only when it has values of its own. Every other key gets one even when
  // it is empty, so an empty key survives Decode, which creates the key for its section line.
  if (!isRoot || !key.Values().empty()) {
    out += "[" + path + "]\n";
    for (const RegistryValue& v : key.Values()) {
      // An empty name is the default value, written as @.
      std::string line = v.name.empty() ? "@=" : Quote(v.name) + "=";
      if (v.type == kRegString) {
        line += Quote(v.text);
      } else if (v.type == kRegDword) {
        char buf[16];
        // Eight lower-case hex digits with zero padding; e.g. 30 gives dword:0000001e.
        std::snprintf(buf, sizeof buf, "dword:%08x", v.dword);
        line += buf;
      } else {
        char buf[24];
        if (v.type == kRegBinary) {
          line += "hex:";
        } else {
          // The type is printed in hex, as ParseHex32 reads it back; e.g. type 11 gives "hex(b):".
          std::snprintf(buf, sizeof buf, "hex(%x):", v.type);
          line += buf;
        }
        for (size_t i = 0; i < v.bytes.size(); ++i) {
          // Each byte adds up to three characters ("ff,"). Before the line would pass the width,
          // it ends with a backslash and goes on on a new line indented by two spaces, which
          // Decode joins back.
          if (line.size() + 3 > kHexLineWidth) {
            out += line + "\\\n";
            line = "  ";
          }
          // No comma follows the last byte.
          std::snprintf(buf, sizeof buf, i + 1 < v.bytes.size() ? "%02x," : "%02x", v.bytes[i]);
          line += buf;
        }
      }
      out += line + "\n";
    }
    // A blank line ends each section.
    out += "\n";
  }
  for (const RegistryKey& sub : key.SubKeys()) {
    EncodeKey(sub, path + "\\" + sub.Name(), false, out);
  }
}

}  // namespace

RegistryKey RegistryExport::Decode(std::string_view text, std::vector<std::string>* skipped) {
  std::string converted;
  // FF FE is the UTF-16LE byte order mark. The rest is converted to UTF-8, and `text` then views
  // `converted`, which must stay alive while the lines are parsed.
  if (text.size() >= 2 && uint8_t(text[0]) == 0xFF && uint8_t(text[1]) == 0xFE) {
    converted = Utf16LeToUtf8(reinterpret_cast<const uint8_t*>(text.data()) + 2, text.size() - 2);
    text = converted;
  } else if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") {
    // The UTF-8 byte order mark is dropped.
    text.remove_prefix(3);
  }

  std::vector<std::string_view> lines;
  for (size_t pos = 0; pos < text.size();) {
    size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == text.npos ? text.npos : nl - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // A text ending in '\n' adds no empty last line, because the loop stops once pos reaches the
    // end.
    pos = nl == text.npos ? text.size() : nl + 1;
  }

  RegistryKey root;
  size_t i = 0;
  while (i < lines.size() && Trim(lines[i]).empty()) ++i;
  // A blank or empty text is an empty tree, not an error.
  if (i == lines.size()) return root;
  std::string_view header = Trim(lines[i]);
  // Compared exactly after trimming, so the header must match in case too.
  if (header != kHeader && header != kOldHeader) {
    throw RegistryError(RegistryError::Kind::kBadFile, "Not a registry export");
  }

  auto skip = [&](size_t lineNo, const std::string& why) {
    // Line numbers in the messages count from 1.
    if (skipped) skipped->push_back("line " + std::to_string(lineNo + 1) + ": " + why);
  };
  // `section` holds the path of the current section, or nothing after a skipped one. `inSection`
  // records whether any section line has been seen, so values before the first section are
  // reported while values of a skipped section are dropped silently.
  std::optional<std::vector<std::string>> section;  // nothing: lines are skipped
  bool inSection = false;
  for (++i; i < lines.size(); ++i) {
    // Keeps the starting line for messages, since joining continuation lines moves i forward.
    size_t first = i;
    std::string_view line = Trim(lines[i]);
    if (line.empty() || line[0] == ';') continue;
    std::string why;
    if (line[0] == '[') {
      inSection = true;
      section = ParseSection(line, why);
      if (section) {
        // The key is created even if no values follow, so an empty key is kept.
        root.FindOrCreate(*section);
      } else {
        skip(first, why);
      }
      continue;
    }
    if (line[0] != '"' && line[0] != '@') {
      skip(first, "not a section or value");
      continue;
    }
    // A hex value may go on over lines that end in a backslash.
    std::string joined(line);
    while (!joined.empty() && joined.back() == '\\' && i + 1 < lines.size() &&
           joined.find("=hex") != std::string::npos) {
      joined.pop_back();
      joined += Trim(lines[++i]);
    }
    // Joining comes before this check, so the continuation lines of a dropped value are consumed
    // rather than read as lines of their own.
    if (!section) {
      if (!inSection) skip(first, "value outside a section");
      continue;  // values of a skipped section go with it
    }
    auto value = ParseValue(joined, why);
    if (!value) {
      skip(first, why);
      continue;
    }
    // FindOrCreate finds the key made for the section line, and SetValue replaces any earlier
    // value of the same name.
    root.FindOrCreate(*section).SetValue(std::move(*value));
  }
  return root;
}

std::string RegistryExport::Encode(const RegistryKey& root) {
  std::string out(kHeader);
  out += "\n\n";
  // The root stands for the hive itself, so its values go under "[HKEY_CURRENT_USER]".
  EncodeKey(root, std::string(kHive), true, out);
  return out;
}

}  // namespace kv::platform
