// Dutch advert texts and property lines, drawn from the facts of one
// dwelling so the text, the type and the property lines agree. Text is
// UTF-8 here; the generator converts it to the tables' Windows-1252.
#pragma once

#include <string>
#include <vector>

#include "tools/demo/random.h"

namespace kv::demo {

struct Dwelling {
  std::string type;  // "Tussenwoning", "Appartement", ...
  int rooms = 4, bedrooms = 3, livingArea = 110, plotArea = 150, volume = 380, yearBuilt = 1975;
  std::string energyLabel = "C";
  std::string gardenSide = "zuiden";
  bool rental = false;
};

Dwelling RandomDwelling(Random& rnd);

struct PropertyLine {
  std::string header, item, value;
};

// The advert text of a site for a dwelling in a street and place.
std::string AdvertText(Random& rnd, const Dwelling& d, const std::string& street,
                       const std::string& place, const std::string& price);
// Property lines grouped under headers, as a site lists them.
std::vector<PropertyLine> PropertyLines(Random& rnd, const Dwelling& d, const std::string& price,
                                        const std::string& offeredSince);

// A street name (without number) for a place.
std::string RandomStreet(Random& rnd);

}  // namespace kv::demo
