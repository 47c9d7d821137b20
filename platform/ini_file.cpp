/*
 * Reads and edits an ini file as a list of lines, comparing section and key names with SameName.
 * Each call reads the whole file through AtomicFile. The readers treat an unreadable file as an
 * empty one and return their default. The writers take a FolderLock, read the file, change one
 * line or section, and write the whole file back, so edits from several processes run one after
 * another. The first line's ending decides whether lines are written back with CRLF or LF. Values
 * are stored one per line and quoted where reading would otherwise change them.
 */
#include "platform/ini_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "platform/atomic_file.h"
#include "platform/name_case.h"

namespace kv::platform {
namespace {

constexpr size_t kNone = std::string::npos;

std::string_view Trim(std::string_view s) {
  size_t b = 0;
  while (b < s.size() && (s[b] == ' ' || s[b] == '\t')) ++b;
  size_t e = s.size();
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

std::string_view WithoutBom(std::string_view line, size_t index) {
  // A UTF-8 byte order mark counts only at the start of the first line.
  if (index == 0 && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
  return line;
}

std::optional<std::string_view> SectionOf(std::string_view line) {
  line = Trim(line);
  if (line.empty() || line[0] != '[') return std::nullopt;
  size_t close = line.find(']');
  // A header without ']' takes the rest of the line as its name, so "[abc" names section "abc".
  return Trim(line.substr(1, close == kNone ? kNone : close - 1));
}

struct KeyLine {
  std::string_view key;
  std::string_view value;
};

std::optional<KeyLine> KeyOf(std::string_view line) {
  line = Trim(line);
  // Comment lines starting with ';' and section headers are not keys. A line without '=', or one
  // whose key is empty, is skipped too.
  if (line.empty() || line[0] == ';' || line[0] == '[') return std::nullopt;
  size_t eq = line.find('=');
  if (eq == kNone) return std::nullopt;
  KeyLine kl{Trim(line.substr(0, eq)), Trim(line.substr(eq + 1))};
  if (kl.key.empty()) return std::nullopt;
  // One pair of matching quotes is stripped, so x = "a b" gives the value a b; a lone quote
  // character stays.
  if (kl.value.size() >= 2 && (kl.value[0] == '"' || kl.value[0] == '\'') &&
      kl.value.back() == kl.value[0]) {
    kl.value = kl.value.substr(1, kl.value.size() - 2);
  }
  return kl;
}

// The header line of the first section of that name, or kNone.
size_t FindSection(const std::vector<std::string>& lines, std::string_view section) {
  for (size_t i = 0; i < lines.size(); ++i) {
    auto name = SectionOf(WithoutBom(lines[i], i));
    if (name && SameName(*name, section)) return i;
  }
  return kNone;
}

// One past the last line of the section whose header is at `header`.
size_t SectionEnd(const std::vector<std::string>& lines, size_t header) {
  size_t i = header + 1;
  while (i < lines.size() && !SectionOf(lines[i])) ++i;
  return i;
}

size_t FindKey(const std::vector<std::string>& lines, size_t header, std::string_view key) {
  size_t end = SectionEnd(lines, header);
  for (size_t i = header + 1; i < end; ++i) {
    auto kl = KeyOf(lines[i]);
    if (kl && SameName(kl->key, key)) return i;
  }
  return kNone;
}

bool HasLineBreak(std::string_view s) {
  // The explicit length of 3 keeps the NUL in the set; without it, the literal would end at the
  // NUL.
  return s.find_first_of(std::string_view("\r\n\0", 3)) != kNone;
}

bool HasOuterBlank(std::string_view s) {
  return !s.empty() &&
         (s.front() == ' ' || s.front() == '\t' || s.back() == ' ' || s.back() == '\t');
}

void CheckSection(const std::string& section) {
  if (section.empty() || HasLineBreak(section) || HasOuterBlank(section) ||
      section.find(']') != kNone) {
    throw IniError("Invalid ini section name '" + section + "'");
  }
}

void CheckKey(const std::string& key) {
  if (key.empty() || HasLineBreak(key) || HasOuterBlank(key) || key.find('=') != kNone ||
      key[0] == ';' || key[0] == '[') {
    throw IniError("Invalid ini key name '" + key + "'");
  }
}

std::string ValueText(const std::string& value) {
  if (HasLineBreak(value)) throw IniError("An ini value cannot hold a line break");
  // Reading strips blanks and one pair of enclosing quotes; quoting keeps
  // such a value as it was written.
  bool quoted =
      value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0];
  // E.g. " a" is written as "" a"" and reads back as " a" once the quotes are stripped.
  if (HasOuterBlank(value) || quoted) return "\"" + value + "\"";
  return value;
}

// Accepts an optional sign, then decimal digits, or hexadecimal digits after '$' or '0x'. Anything
// else, including blanks or no digits at all, gives no value.
std::optional<int32_t> ParseInteger(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  if (!s.empty() && s[0] == '$') {
    base = 16;
    s.remove_prefix(1);
  } else if (s.size() > 1 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  if (s.empty()) return std::nullopt;
  int64_t v = 0;
  for (char c : s) {
    int d = (c >= '0' && c <= '9')   ? c - '0'
            : (c >= 'a' && c <= 'f') ? c - 'a' + 10
            : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                     : 99;
    if (d >= base) return std::nullopt;
    v = v * base + d;
    // Stops as soon as the value passes 32 unsigned bits, so the int64 cannot overflow on a long
    // string of digits.
    if (v > int64_t(UINT32_MAX)) return std::nullopt;
  }
  if (negative) v = -v;
  // Hexadecimal may spell the full 32 bits ("$FFFFFFFF" is -1).
  if (base == 16 && v > INT32_MAX) v -= int64_t(1) << 32;
  // Decimal values outside the int32 range give no value, e.g. "2147483648" or "-2147483649".
  if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  return int32_t(v);
}

}  // namespace

std::vector<std::string> IniFile::ReadLines() const {
  std::optional<std::string> text;
  try {
    text = AtomicFile::Read(filePath_);
  } catch (const AtomicFileError& e) {
    throw IniError(e.what());
  }
  std::vector<std::string> lines;
  if (!text) return lines;
  // The ending is reset on each read, so it follows the file as it is now. An absent file returns
  // before this line and keeps the ending from the last read.
  lineEnd_ = "\n";
  for (size_t pos = 0; pos < text->size();) {
    size_t nl = text->find('\n', pos);
    // A last line without '\n' is still kept, and a trailing '\n' adds no empty line: "a\n" gives
    // the single line "a".
    std::string line = text->substr(pos, nl == kNone ? kNone : nl - pos);
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
      // Only the first line decides on CRLF; a '\r' at the end of any later line is stripped
      // whatever the ending.
      if (lines.empty()) lineEnd_ = "\r\n";
    }
    lines.push_back(std::move(line));
    pos = nl == kNone ? text->size() : nl + 1;
  }
  return lines;
}

void IniFile::WriteLines(const std::vector<std::string>& lines) const {
  std::string text;
  for (const std::string& line : lines) text += line + lineEnd_;
  try {
    AtomicFile::Write(filePath_, text);
  } catch (const AtomicFileError& e) {
    throw IniError(e.what());
  }
}

bool IniFile::FileExists() const {
  try {
    return AtomicFile::Read(filePath_).has_value();
  } catch (const AtomicFileError&) {
    return true;  // there, though unreadable
  }
}

std::string IniFile::ReadString(const std::string& section, const std::string& key,
                                const std::string& defaultValue) const {
  std::vector<std::string> lines;
  try {
    lines = ReadLines();
  } catch (const IniError&) {
    return defaultValue;  // as the profile functions: an unreadable file reads as no file
  }
  size_t header = FindSection(lines, section);
  if (header == kNone) return defaultValue;
  size_t at = FindKey(lines, header, key);
  if (at == kNone) return defaultValue;
  return std::string(KeyOf(lines[at])->value);
}

int32_t IniFile::ReadInteger(const std::string& section, const std::string& key,
                             int32_t defaultValue) const {
  // A missing key reads as "", which ParseInteger rejects, so the default is returned; the same
  // happens for any value that does not parse.
  auto v = ParseInteger(ReadString(section, key, ""));
  return v ? *v : defaultValue;
}

bool IniFile::ReadBool(const std::string& section, const std::string& key,
                       bool defaultValue) const {
  // Any nonzero integer is true. Text such as "true" does not parse, so it gives the default.
  return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void IniFile::WriteString(const std::string& section, const std::string& key,
                          const std::string& value) {
  // The names and the value are checked before the lock and the read, so an invalid call throws
  // IniError without touching the file.
  CheckSection(section);
  CheckKey(key);
  std::string text = ValueText(value);
  FolderLock lock(filePath_);
  // Unlike the readers, this call lets IniError out when the file cannot be read, so a write never
  // replaces a file it failed to read.
  std::vector<std::string> lines = ReadLines();
  size_t header = FindSection(lines, section);
  if (header == kNone) {
    // A new section goes at the end, after one blank line unless the file already ends with one.
    if (!lines.empty() && !Trim(lines.back()).empty()) lines.emplace_back();
    lines.push_back("[" + section + "]");
    lines.push_back(key + "=" + text);
  } else if (size_t at = FindKey(lines, header, key); at != kNone) {
    // Keep the key's spelling as the file has it.
    lines[at] = std::string(KeyOf(lines[at])->key) + "=" + text;
  } else {
    size_t end = SectionEnd(lines, header);
    while (end > header + 1 && Trim(lines[end - 1]).empty()) --end;  // before the blank lines
    lines.insert(lines.begin() + end, key + "=" + text);
  }
  WriteLines(lines);
}

void IniFile::WriteInteger(const std::string& section, const std::string& key, int32_t value) {
  WriteString(section, key, std::to_string(value));
}

void IniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

bool IniFile::SectionExists(const std::string& section) const {
  try {
    return FindSection(ReadLines(), section) != kNone;
  } catch (const IniError&) {
    return false;
  }
}

bool IniFile::ValueExists(const std::string& section, const std::string& key) const {
  try {
    std::vector<std::string> lines = ReadLines();
    size_t header = FindSection(lines, section);
    return header != kNone && FindKey(lines, header, key) != kNone;
  } catch (const IniError&) {
    return false;
  }
}

std::vector<std::string> IniFile::ReadSections() const {
  std::vector<std::string> names;
  try {
    std::vector<std::string> lines = ReadLines();
    for (size_t i = 0; i < lines.size(); ++i) {
      auto name = SectionOf(WithoutBom(lines[i], i));
      if (!name) continue;
      bool seen = false;
      // A name that SameName matches with one already listed is skipped, so the first spelling met
      // is kept.
      for (const std::string& n : names) seen = seen || SameName(n, *name);
      if (!seen) names.emplace_back(*name);
    }
  } catch (const IniError&) {
  }
  return names;
}

std::vector<std::string> IniFile::ReadSection(const std::string& section) const {
  std::vector<std::string> keys;
  try {
    std::vector<std::string> lines = ReadLines();
    size_t header = FindSection(lines, section);
    if (header == kNone) return keys;
    size_t end = SectionEnd(lines, header);
    for (size_t i = header + 1; i < end; ++i) {
      auto kl = KeyOf(lines[i]);
      if (!kl) continue;
      bool seen = false;
      for (const std::string& k : keys) seen = seen || SameName(k, kl->key);
      if (!seen) keys.emplace_back(kl->key);
    }
  } catch (const IniError&) {
  }
  return keys;
}

void IniFile::DeleteKey(const std::string& section, const std::string& key) {
  FolderLock lock(filePath_);
  std::vector<std::string> lines = ReadLines();
  size_t header = FindSection(lines, section);
  // Only the first matching key in the first section of that name is removed; a later duplicate
  // stays.
  if (header == kNone) return;
  size_t at = FindKey(lines, header, key);
  if (at == kNone) return;
  lines.erase(lines.begin() + at);
  WriteLines(lines);
}

void IniFile::EraseSection(const std::string& section) {
  FolderLock lock(filePath_);
  std::vector<std::string> lines = ReadLines();
  size_t header = FindSection(lines, section);
  if (header == kNone) return;
  // Removes the header and every line up to the next header, blank and comment lines included.
  // Later sections with the same name stay.
  lines.erase(lines.begin() + header, lines.begin() + SectionEnd(lines, header));
  WriteLines(lines);
}

}  // namespace kv::platform
