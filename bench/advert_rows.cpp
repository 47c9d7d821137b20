/*
 * Builds benchmark rows from the row number alone. Seed scatters i, and a Random seeded from it
 * draws the fields in a fixed order, so the same i always yields the same row. AdvertPrice and
 * MakePictureBytes xor the seed with their own constants, so a price or a picture can be made
 * without drawing the rest of the row.
 */
#include "bench/advert_rows.h"

#include <array>
#include <cstring>

#include "storage/format/date_time.h"

namespace kv::bench {

namespace {

constexpr std::array<const char*, 4> kSites = {"funda.nl", "jaap.nl", "pararius.nl", "huislijn.nl"};
constexpr std::array<const char*, 16> kPlaces = {
    "Amsterdam", "Rotterdam", "Den Haag",  "Utrecht", "Eindhoven", "Groningen", "Tilburg", "Almere",
    "Breda",     "Nijmegen",  "Apeldoorn", "Haarlem", "Arnhem",    "Enschede",  "Zwolle",  "Delft"};
constexpr std::array<const char*, 12> kStreets = {
    "Kerkstraat",  "Dorpsstraat", "Molenweg",     "Schoolstraat", "Stationsweg",   "Julianastraat",
    "Beatrixlaan", "Nieuwstraat", "Kastanjelaan", "Lindelaan",    "Prinsengracht", "Oude Delft"};
constexpr std::array<const char*, 24> kWords = {
    "ruime",    "woning", "gelegen", "aan",     "de",    "rustige",     "straat",  "met",
    "tuin",     "op",     "het",     "zuiden",  "drie",  "slaapkamers", "moderne", "keuken",
    "badkamer", "zolder", "berging", "centrum", "nabij", "scholen",     "winkels", "vrij"};

// Spreads row numbers so neighbouring rows get unrelated values.
uint64_t Seed(uint64_t i) {
  return i * 0x2545F4914F6CDD1Dull + 0x1234567ull;
}

}  // namespace

int32_t AdvertPrice(uint64_t i, uint64_t rows) {
  // About four rows per price on average, so the INTEGER index has duplicates.
  uint64_t range = rows < 4 ? 1 : rows / 4;
  // The price is 50000 plus a multiple of 25 below range*25; e.g. rows 1000 gives range 250 and
  // prices 50000 to 56225.
  return int32_t(50000 + Random(Seed(i) ^ 0xABCDEFull).Next() % range * 25);
}

void MakeAdvert(uint64_t i, uint64_t rows, AdvertRow& row) {
  Random r(Seed(i));
  row.site = kSites[r.Below(kSites.size())];
  row.place = kPlaces[r.Below(kPlaces.size())];
  // Mixed case so the NOCASE index has something to fold.
  if (r.Below(4) == 0)
    for (char& c : row.place) c = char(c >= 'a' && c <= 'z' ? c - 32 : c);
  row.streetNr = kStreets[r.Below(kStreets.size())];
  row.streetNr += ' ';
  row.streetNr += std::to_string(1 + r.Below(300));
  // The price comes from AdvertPrice, not from r, so it equals what a lookup recomputes and does
  // not shift r's later draws.
  row.price = AdvertPrice(i, rows);
  row.priceText = "EUR " + std::to_string(row.price) + " k.k.";
  row.picture = "https://images.example.nl/adverts/" + std::to_string(i) + "/main.jpg";
  // Some moment in 2023, with seconds.
  row.found = double(int64_t(DayNumber(2023, 1, 1) + r.Below(365)) * kMsPerDay +
                     int64_t(r.Below(86400)) * 1000);
  row.text.clear();
  size_t target = 450 + r.Below(100);
  // Words are added until the text reaches its target of 450 to 549 characters, so it can
  // overshoot by one word and its space.
  while (row.text.size() < target) {
    if (!row.text.empty()) row.text += ' ';
    row.text += kWords[r.Below(kWords.size())];
  }
}

void MakePictureBytes(uint64_t i, size_t size, std::vector<uint8_t>& out) {
  out.resize(size);
  Random r(Seed(i) ^ 0x5A5A5A5Aull);
  size_t k = 0;
  for (; k + 8 <= size; k += 8) {
    uint64_t v = r.Next();
    std::memcpy(out.data() + k, &v, 8);
  }
  // Bytes past the last full 8-byte block each take the low byte of a fresh draw; e.g. size 20
  // copies 16 bytes in blocks and fills 4 here.
  for (; k < size; ++k) out[k] = uint8_t(r.Next());
}

}  // namespace kv::bench
