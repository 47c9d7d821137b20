// Real JPEG pictures of a house for the picture table: a drawn house under a
// sky with a roof, windows, door, brick texture and a tree, varied per call.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/demo/random.h"

namespace kv::demo {

// A width x height picture at the given JPEG quality (1..100). Brick and
// grass noise make the size grow with the dimensions and the quality, from
// a few KB for a thumbnail to about 100 KB for a large photo.
std::vector<uint8_t> DrawHouseJpeg(Random& rnd, int width, int height, int quality);

}  // namespace kv::demo
