#include "tools/text_encoding.h"

#include <langinfo.h>

#include <clocale>
#include <string>

#include "storage/format/win1252_text.h"

namespace kv::tools {

namespace {

// Upper case, without '-' and '_': "windows-1252", "WINDOWS_1252" and
// "Windows1252" name the same code page.
std::string Folded(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == '-' || c == '_') continue;
    out += (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
  }
  return out;
}

}  // namespace

TextEncoding LocaleEncoding() {
  // The engine's own case rules must not follow the user's locale, so the
  // locale is only looked at and then set back.
  std::string saved = std::setlocale(LC_CTYPE, nullptr);
  TextEncoding encoding = TextEncoding::kUtf8;
  if (std::setlocale(LC_CTYPE, "")) {
    std::string codeset = Folded(nl_langinfo(CODESET));
    if (codeset == "CP1252" || codeset == "WINDOWS1252") encoding = TextEncoding::kCp1252;
  }
  std::setlocale(LC_CTYPE, saved.c_str());
  return encoding;
}

std::optional<TextEncoding> ParseEncoding(std::string_view name) {
  std::string folded = Folded(name);
  if (folded == "UTF8") return TextEncoding::kUtf8;
  if (folded == "CP1252" || folded == "WINDOWS1252") return TextEncoding::kCp1252;
  return std::nullopt;
}

std::string TextOut(std::string_view engineText, TextEncoding encoding) {
  if (encoding == TextEncoding::kCp1252) return std::string(engineText);
  return Win1252ToUtf8(engineText);
}

std::string TextIn(std::string_view userText, TextEncoding encoding) {
  if (encoding == TextEncoding::kCp1252) return std::string(userText);
  std::string problem;
  std::optional<std::string> text = Utf8ToWin1252Exact(userText, &problem);
  if (text) return *text;
  if (problem.rfind("U+", 0) == 0)
    throw TextInputError("the character " + problem +
                         " cannot be stored: the tables hold Windows-1252 text");
  throw TextInputError("the input is not UTF-8 (" + problem +
                       "); use --encoding cp1252 for Windows-1252 text");
}

}  // namespace kv::tools
