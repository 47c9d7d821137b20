// A settings file of sections and "key=value" lines, read and written the
// way the Windows private-profile functions treat one:
// - section and key names are compared without regard to case; the first
//   section and the first key of a name win;
// - a value is trimmed of surrounding blanks, and a value enclosed in
//   matching single or double quotes loses the quotes;
// - lines starting with ';' are comments; other lines without '=' are kept
//   but mean nothing;
// - reads of a missing file, section or key give the default;
// - a write changes the key's line in place (or adds the key at the end of
//   its section, or the section at the end of the file) and leaves every
//   other line as it was; the file is created on the first write.
// Unlike those functions a write never yields a file that reads back
// differently: a value with surrounding blanks or quotes is written quoted,
// and names and values that would break the line structure are refused.
// Each write replaces the file atomically (atomic_file.h).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace kv::platform {

class IniError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class IniFile {
 public:
  explicit IniFile(std::string filePath) : filePath_(std::move(filePath)) {}

  const std::string& FileName() const { return filePath_; }
  bool FileExists() const;

  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& defaultValue) const;
  // Decimal, or hexadecimal with "$" or "0x"; anything else, or a number
  // outside 32 bits, gives the default.
  int32_t ReadInteger(const std::string& section, const std::string& key,
                      int32_t defaultValue) const;
  // An integer, true when not 0 (as WriteBool writes "1" and "0").
  bool ReadBool(const std::string& section, const std::string& key, bool defaultValue) const;

  // Raise IniError when the file cannot be written or a name or value
  // cannot be stored (a line break in it, '=' in a key, ']' in a section).
  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& key, int32_t value);
  void WriteBool(const std::string& section, const std::string& key, bool value);

  bool SectionExists(const std::string& section) const;
  bool ValueExists(const std::string& section, const std::string& key) const;
  std::vector<std::string> ReadSections() const;
  std::vector<std::string> ReadSection(const std::string& section) const;  // key names

  void DeleteKey(const std::string& section, const std::string& key);
  void EraseSection(const std::string& section);

 private:
  std::vector<std::string> ReadLines() const;
  void WriteLines(const std::vector<std::string>& lines) const;

  std::string filePath_;
  // The line end of the file as found, kept when it is rewritten.
  mutable std::string lineEnd_ = "\n";
};

}  // namespace kv::platform
