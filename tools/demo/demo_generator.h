// Fills a database with a realistic, deterministic demo data set: objects
// with their adverts from several sites, pictures, property lines, prices
// and WOZ numbers, the place reference tables and the advert summary.
// Optionally adds a few cases of each kind of damage the consistency check
// counts, so that check and its repairs have something to find.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace kv {
class Database;
}

namespace kv::demo {

// The kinds of damage, in the order of the consistency check's rows.
enum DamageKind {
  kSectionEmpty,          // object Sectie or advert Section empty
  kLastFoundEmpty,        // object without Last_Found_on
  kSoldOnWrong,           // Sold_On not the latest Add_Price.OnDate (or no object)
  kObjectIncomplete,      // object without Place and Street_nr
  kObjectWithoutAdverts,  // object whose key no advert has
  kAdvertsWithoutObject,  // advert key without object
  kPictureEmpty,          // picture row with a null picture
  kDamageKinds
};

struct DemoOptions {
  int objects = 1000;
  uint64_t seed = 1;
  // Each advert gets 1..picturesPerAdvert pictures (none with 0).
  int picturesPerAdvert = 3;
  bool damage = false;
  // Table password of the tables made; empty for unencrypted tables.
  std::string password;
  // Objects written per transaction.
  int batchObjects = 1000;
  // Called after each batch with the number of objects written.
  std::function<void(int)> progress;
};

struct DemoStats {
  int objects = 0, adverts = 0, pictures = 0, properties = 0, prices = 0, objectNumbers = 0;
  int places = 0, kvres = 0;
  uint64_t pictureBytes = 0;
  std::array<int, kDamageKinds> damage{};  // cases made per kind
};

// The database's folder must not hold the tables yet. Throws EngineError
// on a storage failure; the batch being written is rolled back.
DemoStats GenerateDemoDatabase(Database& db, const DemoOptions& options);

}  // namespace kv::demo
