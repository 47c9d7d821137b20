/*
 * Builds the name of each picture file an export writes. Every checked naming item is upper-cased
 * and searched for the words UNIEK, WOZ, PLAATS and STRAAT, and the matching values are appended.
 * The parts are joined with underscores, the picture number is added when no unique part gave it,
 * and the Windows-1252 result becomes UTF-8 with ".jpg".
 */
#include "views/export/picture_file_name.h"

#include "storage/format/win1252_text.h"

namespace kv::views {

namespace {

// A substring test, so "Uniek nummer" upper-cased matches "UNIEK", and one item can match several
// words.
bool Names(const std::string& upperItem, const char* word) {
  return upperItem.find(word) != std::string::npos;
}

// Only the ASCII letters a to z change; bytes above 127 (Windows-1252 accented letters) stay as
// they are.
std::string AsciiUpper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

}  // namespace

std::string CleanNamePart(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // The bytes 0 to 31 are dropped before the switch, so a tab or newline in the data never
    // reaches the name.
    if (byte < 32) continue;
    switch (c) {
      case '"':
      case '*':
      case '/':
      case ':':
      case '<':
      case '>':
      case '?':
      case '\\':
      case '|':
        continue;
      default:
        out += c;
    }
  }
  return out;
}

std::string PictureFileName(const std::string& folder, const std::vector<std::string>& checkedItems,
                            const PictureNameValues& values, int pictureNo) {
  const std::string number = std::to_string(pictureNo);
  std::string name;  // in Windows-1252 until the end
  bool unique = false;
  for (const std::string& item : checkedItems) {
    const std::string upper = AsciiUpper(item);
    // Once the name has started, an underscore goes in front of every following item, even one
    // whose text names none of the four words.
    if (!name.empty()) name += '_';
    if (Names(upper, "UNIEK")) {
      name += std::to_string(values.advertId) + "_" + number;
      unique = true;
    }
    if (Names(upper, "WOZ")) name += CleanNamePart(values.wozObjectId);
    if (Names(upper, "PLAATS")) name += CleanNamePart(values.place);
    if (Names(upper, "STRAAT")) name += CleanNamePart(values.street);
  }
  // Example: items {"Plaats"}, place "Delft", picture 3 gives "Delft_3.jpg". Items {"Uniek
  // nummer"}, advert 17, picture 2 gives "17_2.jpg", with nothing added here.
  if (!unique) name += "_" + number;
  return folder + Win1252ToUtf8(name) + ".jpg";
}

}  // namespace kv::views
