// The names of the picture files an export writes: the naming items the
// person checked, in the order of the list, joined by "_", with the picture's
// number within its advert, and ".jpg".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kv::views {

// What goes into a picture file's name for an object and its advert. The
// texts are the engine's (Windows-1252).
struct PictureNameValues {
  int64_t advertId = 0;
  std::string wozObjectId;  // the object's WOZ_ObjectId
  std::string place;        // the advert's Place
  std::string street;       // the advert's Street_nr
};

// `text` without the characters a file name may not hold: the control
// characters 0 to 31 and " * / : < > ? \ |. Without a separator left, a part
// can neither name a folder nor climb out of one.
std::string CleanNamePart(std::string_view text);

// The file name (UTF-8, as file names are here) of picture `pictureNo`
// (1-based) of an advert, in `folder` (ending in a separator). An item of
// `checkedItems` adds what its text names, compared upper-cased: "UNIEK" the
// advert's id and the picture number, "WOZ" the WOZ number, "PLAATS" the
// place, "STRAAT" the street; an item naming several adds each. Without a
// unique part the picture number ends the name, so the pictures of one
// advert never share a name. Data texts are cleaned (CleanNamePart), so the
// name stays in the folder whatever the data holds.
std::string PictureFileName(const std::string& folder, const std::vector<std::string>& checkedItems,
                            const PictureNameValues& values, int pictureNo);

}  // namespace kv::views
