// The tools' text in and out. The tables hold Windows-1252 bytes; a person's
// terminal, files and scripts nowadays speak UTF-8. The tools convert at
// their edges, both ways lossless for every Windows-1252 byte, and refuse
// (rather than turn into '?') a character the tables cannot hold, since a
// statement with a silently changed character would find or store
// something else than was asked. `cp1252` passes the bytes as they are, for
// scripts that work in the code page itself.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kv::tools {

enum class TextEncoding { kUtf8, kCp1252 };

// The encoding of the user's locale (LC_ALL, LC_CTYPE, LANG): Windows-1252
// only when the locale's codeset says CP1252; anything else is UTF-8, the C
// and POSIX locales included, which is what a shell without LANG (a CI
// job, a service) meets.
TextEncoding LocaleEncoding();
// "utf8"/"utf-8" or "cp1252"/"windows-1252" (any case); nothing otherwise.
std::optional<TextEncoding> ParseEncoding(std::string_view name);

// A text the tables cannot hold.
class TextInputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Engine text as the user reads it.
std::string TextOut(std::string_view engineText, TextEncoding encoding);
// User text as the engine holds it; throws TextInputError naming the first
// character that has no Windows-1252 form (or the first byte that is not
// UTF-8).
std::string TextIn(std::string_view userText, TextEncoding encoding);

}  // namespace kv::tools
