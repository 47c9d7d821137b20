// A stored picture as the JPEG file an export writes. A picture stored as
// JPEG is written as it is stored (no second encoding: faster, and nothing
// is lost); a picture in another image format is decoded and encoded as
// JPEG at the library's default quality.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kv::views {

struct ExportPicture {
  std::vector<uint8_t> jpeg;  // the file's bytes
  std::string error;          // why the picture cannot be read; empty when it can

  bool Readable() const { return error.empty(); }
};

// A stored JPEG counts as readable when its headers up to the first scan
// read and its end-of-image marker is there: the checks that catch a
// picture that is no JPEG or was cut short, without decoding every one.
ExportPicture PictureAsJpeg(std::vector<uint8_t> stored);

}  // namespace kv::views
