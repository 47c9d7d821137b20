// Dutch places for the demo database: name, municipality, province code,
// Frisian name, a postcode of the place and its coordinates. The list is
// data in source form (UTF-8 here; the tables hold Windows-1252).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kv::demo {

struct Place {
  const char* name;          // as the BAG writes it ("'s-Hertogenbosch")
  const char* municipality;  // the municipality it belongs to today
  const char* province;      // two-letter code: DR FL FR GL GR LB NB NH OV UT ZL ZH
  const char* frisian;       // Frisian name, "" when there is none
  const char* postcode;      // four digits of one of its postcodes
  double lat, lon;
  int weight;  // 1 village .. 5 large city: how many objects it draws
};

const std::vector<Place>& Places();

}  // namespace kv::demo
