/*
 * Fills a newly created schema with repeatable demo data for property adverts. Run creates the
 * schema and draws a pool of house JPEGs. It then writes the place reference tables and the
 * requested objects, committing and reporting progress after each batch; with damage enabled it
 * ends with a fixed number of inconsistent objects of each damage kind. Each object has a unique
 * place-and-street key, one or more adverts with pictures, property lines and result rows,
 * optional WOZ numbers and sale prices, and then its addinfo row. All randomness comes from
 * generators seeded by the options or by name hashes, so the same seed gives the same data.
 */
#include "tools/demo/demo_generator.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <unordered_set>
#include <vector>

#include "data/schema.h"
#include "storage/dataset/table.h"
#include "storage/engine/database.h"
#include "storage/format/date_time.h"
#include "storage/format/win1252_case.h"
#include "storage/format/win1252_text.h"
#include "tools/demo/jpeg_writer.h"
#include "tools/demo/places.h"
#include "tools/demo/random.h"
#include "tools/demo/text_generator.h"

namespace kv::demo {
namespace {

// Distinct JPEGs are drawn once and reused for every picture row, which keeps the picture bytes
// bounded.
constexpr int kPicturePool = 48;
constexpr int kDamageCases = 3;  // cases made of each kind with --damage

// A hash of our own: std::hash differs between library versions, and the
// data must not.
uint64_t Fnv1a(const std::string& s) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (unsigned char c : s) h = (h ^ c) * 0x100000001B3ull;
  return h;
}

int32_t Day(int y, int m, int d) { return DayNumber(y, m, d); }
// Day numbers from DayNumber are turned into milliseconds (day * kMsPerDay) and the time of day is
// added.
double Stamp(int32_t day, int32_t msOfDay = 0) { return double(day) * double(kMsPerDay) + msOfDay; }

// "339.000": thousands separated by dots, as Dutch sites write amounts.
std::string Thousands(int64_t v) {
  std::string digits = std::to_string(v), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A dot goes before each digit whose count of remaining digits is a multiple of three, but
    // never before the first digit: 1234567 gives 1.234.567.
    if (i && (digits.size() - i) % 3 == 0) out += '.';
    out += digits[i];
  }
  return out;
}

struct Site {
  const char* name;
  const char* picturePrefix;
  int weight;
};
const std::vector<Site> kSites = {{"Funda", "fu", 40},     {"Jaap", "ja", 18},     {"Pararius", "pa", 10},
                                  {"Huislijn", "hl", 10},  {"Huizenzoeker", "hz", 8},
                                  {"Zah", "za", 6},        {"Makelaarsland", "ml", 8}};

const std::vector<std::string> kPriceSources = {"Kadaster", "NVM", "Makelaar", "Eigen waarneming"};

// Asking price text as a site shows it; the euro sign is UTF-8 here.
std::string PriceText(Random& rnd, const Site& site, int64_t price, bool rental, std::string& kk) {
  // The kk draw comes before the rental check, so rentals consume it too. Rentals and
  // price-on-request texts then return with kk empty.
  kk = rnd.Chance(12) ? "v.o.n." : "k.k.";
  if (rental) {
    kk.clear();
    return "€ " + Thousands(price) + " per maand";
  }
  // style is one draw from 1 to 100. Values 1–4 mean price on request, then per-site forms apply,
  // values up to 15 add ",-", and the rest are plain. For example, style 50 prints bare "339.000"
  // on the prefix-ja site and "€ 339.000 k.k." on most others.
  int style = rnd.Range(1, 100);
  if (style <= 4) {
    kk.clear();
    return "Prijs op aanvraag";
  }
  if (site.name == std::string("Huislijn") && style <= 40) return "v.a. " + Thousands(price);
  if (site.name == std::string("Jaap") && style <= 60) return Thousands(price);
  if (style <= 15) return "€ " + Thousands(price) + ",- " + kk;
  return "€ " + Thousands(price) + " " + kk;
}

// Cached fields of an open table, so the hot loop does no name look-ups.
class Writer {
 public:
  Writer(Database& db, const char* table) : t_(db, table) { t_.Open(); }
  TTable& Table() { return t_; }
  // Searches the names already resolved, in order. The first use of a name calls FieldByName once
  // and keeps the pointer for later records.
  TField& F(const char* name) {
    for (auto& [n, f] : cache_)
      if (n == name) return *f;
    TField* f = &t_.FieldByName(name);
    cache_.emplace_back(name, f);
    return *f;
  }
  // Text given in UTF-8, stored in Windows-1252; empty stores NULL.
  void Str(const char* name, const std::string& utf8) { Raw(name, Utf8ToWin1252(utf8)); }
  // Text already in Windows-1252.
  void Raw(const char* name, const std::string& text) {
    if (text.empty()) F(name).Clear();
    else F(name).SetAsString(text);
  }

 private:
  TTable t_;
  std::vector<std::pair<std::string, TField*>> cache_;
};

// These writers for the per-object tables are opened once in Run and shared by every WriteObject
// call, including the damage cases.
struct Tables {
  Writer txt, img, prop, addinfo, objNr, price, kvres;
  explicit Tables(Database& db)
      : txt(db, data::kIozTxt),
        img(db, data::kIozImg),
        prop(db, data::kIozProp),
        addinfo(db, data::kIozAddinfo),
        objNr(db, data::kAddObjNr),
        price(db, data::kAddPrice),
        kvres(db, data::kKvRes) {}
};

// Describes the inconsistency one generated object carries: kind selects the DamageKind and
// variant (0 to kDamageCases-1) selects its form.
struct Damage {
  int kind = -1;  // DamageKind, -1 for none
  int variant = 0;
};

class Generator {
 public:
  Generator(Database& db, const DemoOptions& o) : db_(db), o_(o), rnd_(o.seed * 0x5851F42D4C957F2Dull + 1) {
    const int multiplier[] = {0, 1, 3, 8, 20, 45};
    // Weights are clamped to 1..5 and mapped through the table above. A weight-5 place is drawn 45
    // times as often as a weight-1 place, and weights below 1 count as 1.
    for (const auto& p : Places()) placeWeights_.push_back(multiplier[std::clamp(p.weight, 1, 5)]);
    // If no place has this name, apostrophePlace_ stays 0 and the first damage cases use the first
    // place.
    for (size_t i = 0; i < Places().size(); ++i)
      if (Places()[i].name == std::string("'s-Hertogenbosch")) apostrophePlace_ = i;
  }

  DemoStats Run() {
    data::CreateSchema(db_, o_.password);
    // The picture pool is drawn outside the transaction from its own generator, so the pictures do
    // not depend on the number of objects.
    MakePicturePool();
    db_.StartTransaction();
    try {
      WriteReferenceTables();
      Tables t(db_);
      int inBatch = 0;
      for (int i = 0; i < o_.objects; ++i) {
        WriteObject(t, Damage{});
        // A commit happens after every batchObjects objects, followed by a new transaction. For
        // example, 1000 objects in batches of 400 commit at 400 and 800, and the rest go in the
        // final commit. A batch size of 1 or less commits after each object.
        if (++inBatch >= o_.batchObjects) {
          db_.Commit(false);
          if (o_.progress) o_.progress(i + 1);
          db_.StartTransaction();
          inBatch = 0;
        }
      }
      // Damage cases come after all regular objects and go into the final commit. The last
      // progress call reports the full object count even after a partial batch.
      if (o_.damage) WriteDamage(t);
      db_.Commit(true);
    } catch (...) {
      // The exception can come between a batch Commit and the next StartTransaction, so a rollback
      // happens only when a transaction is open.
      if (db_.InTransaction()) db_.Rollback();
      throw;
    }
    if (o_.progress) o_.progress(o_.objects);
    return stats_;
  }

 private:
  void MakePicturePool() {
    Random pr(o_.seed ^ 0xA5A5A5A5ull);
    for (int i = 0; i < kPicturePool; ++i) {
      // Mostly thumbnails as the sites serve them, some photos, a few large.
      int kind = int(pr.Weighted({78, 18, 4}));
      int w = kind == 0 ? pr.Range(160, 300) : kind == 1 ? pr.Range(440, 600) : pr.Range(900, 1024);
      int h = w * 3 / 4;
      int q = kind == 0 ? pr.Range(50, 70) : kind == 1 ? pr.Range(65, 78) : pr.Range(80, 85);
      pool_.push_back(DrawHouseJpeg(pr, w, h, q));
    }
  }

  void WriteReferenceTables() {
    Writer stam(db_, data::kStam), stamA(db_, data::kStamA), pscd(db_, data::kKvPscd);
    char buf[32];
    for (const auto& p : Places()) {
      stam.Table().Insert();
      stam.Str("plaats", p.name);
      stam.Str("gemeente", p.municipality);
      stam.Str("provincie", p.province);
      stam.Str("postcode", p.postcode);
      stam.Str("fries", p.frisian);
      std::snprintf(buf, sizeof buf, "%.4f", p.lat);
      stam.Str("lat", buf);
      std::snprintf(buf, sizeof buf, "%.4f", p.lon);
      stam.Str("long", buf);
      stam.Table().Post();
      ++stats_.places;

      std::vector<std::string> alternatives;
      // Alternatives are a Frisian name that differs from the official one, the two short city
      // names, and the " a/d " contraction of " aan den " or " aan de ".
      if (*p.frisian && std::string(p.frisian) != p.name) alternatives.push_back(p.frisian);
      std::string name = p.name;
      if (name == "'s-Gravenhage") alternatives.push_back("Den Haag");
      if (name == "'s-Hertogenbosch") alternatives.push_back("Den Bosch");
      for (const char* longForm : {" aan den ", " aan de "}) {
        size_t at = name.find(longForm);
        if (at != std::string::npos)
          alternatives.push_back(name.substr(0, at) + " a/d " + name.substr(at + std::string(longForm).size()));
      }
      for (const auto& a : alternatives) {
        stamA.Table().Insert();
        stamA.Str("plaats", p.name);
        stamA.Str("provincie", p.province);
        stamA.Str("Alternatief", a);
        stamA.Table().Post();
      }

      // The postal name is upper case and at most 18 characters.
      std::string tpg = UpperText(Utf8ToWin1252(TpgName(name)));
      if (tpg.size() > 18) tpg.resize(18);
      // This generator is seeded by the name hash, not rnd_, so a place's postcode letters do not
      // depend on the seed or the object count.
      Random pr(Fnv1a(name));
      for (int k = 0; k < 3; ++k) {
        std::string letters{char('A' + pr.Range(0, 25)), char('A' + pr.Range(0, 25))};
        pscd.Table().Insert();
        pscd.Str("postcode", std::string(p.postcode) + letters);
        pscd.Str("woonplaatsnaam_NEN", p.name);
        // Set directly because tpg is already Windows-1252, and Str would convert it a second
        // time.
        pscd.F("woonplaatsnaam_TPG").SetAsString(tpg);
        pscd.Str("gemeentenaam", p.municipality);
        pscd.Str("provincie", p.province);
        pscd.Table().Post();
      }
    }
  }

  static std::string TpgName(std::string name) {
    for (const char* longForm : {" aan den ", " aan de "}) {
      size_t at = name.find(longForm);
      if (at != std::string::npos) name = name.substr(0, at) + " a/d " + name.substr(at + std::string(longForm).size());
    }
    return name;
  }

  size_t PickPlace(const Damage& dmg) {
    // The first case of each kind lies in a place with an apostrophe, so a
    // repair that pastes place names into SQL shows whether it quotes them.
    if (dmg.kind >= 0 && dmg.variant == 0) return apostrophePlace_;
    return rnd_.Weighted(placeWeights_);
  }

  std::string HouseNumber() {
    int n = rnd_.Chance(70) ? rnd_.Range(1, 80) : rnd_.Range(81, 350);
    std::string s = std::to_string(n);
    int suffix = rnd_.Range(1, 100);
    if (suffix <= 8) s += char('a' + rnd_.Range(0, 3));
    else if (suffix <= 12) s += "-" + std::to_string(rnd_.Range(1, 4));
    else if (suffix <= 14) s += " hs";
    else if (suffix <= 15) s += " bis";
    else if (suffix <= 17) s += " " + std::string(rnd_.Chance(50) ? "I" : "II");
    return s;
  }

  void WriteObject(Tables& t, const Damage& dmg) {
    const Place* place = nullptr;
    std::string street, key;
    // Place, street and number are drawn again until the upper-cased Windows-1252 key is new, so
    // no two objects share a key even if they differ only in letter case.
    for (int attempt = 0;; ++attempt) {
      place = &Places()[PickPlace(dmg)];
      street = RandomStreet(rnd_) + " " + HouseNumber();
      key = UpperText(Utf8ToWin1252(std::string(place->name) + street));
      if (keys_.insert(key).second) break;
    }
    const std::string placeName = place->name;  // UTF-8, for the texts
    const std::string placeW = Utf8ToWin1252(placeName), streetW = Utf8ToWin1252(street);
    std::string zip;
    // An object with no zip code keeps the empty string, which Str stores as NULL in both the
    // result row and the addinfo row.
    if (rnd_.Chance(85)) zip = std::string(place->postcode) + " " + char('A' + rnd_.Range(0, 25)) + char('A' + rnd_.Range(0, 25));

    Dwelling d = RandomDwelling(rnd_);
    d.rental = rnd_.Chance(8);
    const std::string section = d.rental ? "HUUR" : "WONEN";
    // Rents are 800 to 3000 in steps of 100. Sale prices are area times a per-m² draw, rounded
    // down to thousands: 100 m² at 3456 gives 345.000. Detached houses and farmhouses get half as
    // much again.
    int64_t basePrice = d.rental ? rnd_.Range(8, 30) * 100
                                 : int64_t(d.livingArea) * rnd_.Range(2200, 5200) / 1000 * 1000;
    if (d.type == "Vrijstaande woning" || d.type == "Woonboerderij") basePrice = basePrice * 3 / 2;

    static const int32_t first = Day(2017, 1, 2), last = Day(2024, 6, 1);
    int adverts = 1 + int(rnd_.Weighted({30, 28, 20, 12, 6, 4}));
    // The first advert lies at least 60 days before the last date. Later adverts each move 2 to
    // 150 days on, capped at the last date.
    int32_t day = rnd_.Range(first, last - 60);
    int32_t lastDay = 0;
    double firstStamp = 0, lastStamp = 0;
    int64_t price = basePrice;
    std::string firstSection = section;

    const bool writeAdverts = dmg.kind != kObjectWithoutAdverts;
    for (int a = 0; a < adverts && writeAdverts; ++a) {
      if (a) {
        day = std::min(last, day + rnd_.Range(2, 150));
        // Price cuts round down to thousands: 345.000 at 97% becomes 334.000.
        if (rnd_.Chance(35)) price = price * rnd_.Range(93, 99) / 100 / 1000 * 1000;
      }
      // The retrieval time is a whole second from 06:00:00 to 22:59:59.
      double when = Stamp(day, rnd_.Range(6, 22) * 3600000 + rnd_.Range(0, 3599) * 1000);
      // Adverts capped at the last date may share a day; the object's dates
      // are the earliest and latest retrieval, whatever the order.
      firstStamp = a == 0 ? when : std::min(firstStamp, when);
      lastStamp = a == 0 ? when : std::max(lastStamp, when);
      lastDay = day;
      // These weights repeat the weight field of kSites in order, so the index drawn picks the
      // matching site.
      const Site& site = kSites[rnd_.Weighted({40, 18, 10, 10, 8, 6, 8})];
      std::string kk;
      std::string priceText = PriceText(rnd_, site, price, d.rental, kk);
      // Sites write the address in their own letter case; it is still one object.
      std::string advPlace = placeW, advStreet = streetW;
      if (a && rnd_.Chance(8)) {
        advPlace = UpperText(placeW);
        advStreet = UpperText(streetW);
      }
      std::string advSection = section;
      // kSectionEmpty variant 2 empties only the first advert's section. Variants 0 and 1 instead
      // leave the object's Sectie unset further down.
      if (dmg.kind == kSectionEmpty && dmg.variant == 2 && a == 0) advSection.clear();
      std::string picture = std::string(site.picturePrefix) + std::to_string(rnd_.Range(1000000, 9999999)) + ".jpg";

      Writer& w = t.txt;
      w.Table().Insert();
      w.Str("Site", site.name);
      w.F("Retrieved_on").SetAsDateTime(when);
      w.Str("Price", priceText);
      w.Raw("Place", advPlace);
      w.Raw("Street_nr", advStreet);
      w.Str("Picture", picture);
      w.Str("Text", AdvertText(rnd_, d, street, placeName, priceText == "Prijs op aanvraag" ? "" : priceText));
      w.Str("Unit", d.rental ? "per maand" : "");
      w.Str("KK", kk);
      w.Str("Section", advSection);
      w.Str("Type", d.type);
      w.Table().Post();
      // Id is read after Post and links this advert's picture and property rows to it.
      int32_t advertId = w.F("Id").AsInteger();
      ++stats_.adverts;

      int pictures = o_.picturesPerAdvert > 0 ? rnd_.Range(1, o_.picturesPerAdvert) : 0;
      for (int p = 0; p < pictures; ++p) {
        t.img.Table().Insert();
        t.img.F("IOZ_txt_id").SetAsInteger(advertId);
        // kPictureEmpty gives the first picture of the first advert a NULL Picture. If that advert
        // drew no pictures, the block below adds a row with no Picture set.
        if (dmg.kind == kPictureEmpty && a == 0 && p == 0) {
          t.img.F("Picture").Clear();
        } else {
          const auto& jpeg = pool_[size_t(rnd_.Range(0, kPicturePool - 1))];
          t.img.F("Picture").SetAsBytes(jpeg);
          stats_.pictureBytes += jpeg.size();
        }
        t.img.Table().Post();
        ++stats_.pictures;
      }
      if (dmg.kind == kPictureEmpty && a == 0 && pictures == 0) {
        t.img.Table().Insert();
        t.img.F("IOZ_txt_id").SetAsInteger(advertId);
        t.img.Table().Post();
        ++stats_.pictures;
      }

      for (const auto& line : PropertyLines(rnd_, d, priceText, FormatDate(day))) {
        t.prop.Table().Insert();
        t.prop.F("IOZ_txt_id").SetAsInteger(advertId);
        t.prop.Str("Header", line.header);
        t.prop.Str("Item", line.item);
        t.prop.Str("Value", line.value);
        t.prop.Table().Post();
        ++stats_.properties;
      }

      t.kvres.Table().Insert();
      t.kvres.Raw("Street_nr", advStreet);
      t.kvres.Raw("Place", advPlace);
      t.kvres.Str("Site", site.name);
      t.kvres.Str("Price", priceText);
      t.kvres.Str("Picture", picture);
      t.kvres.Str("Unit", d.rental ? "per maand" : "");
      t.kvres.Str("KK", kk);
      t.kvres.Str("Section", advSection);
      t.kvres.Str("Type", d.type);
      t.kvres.Str("ZipCode", zip);
      t.kvres.F("Found_On").SetAsDateTime(when);
      // Last_On falls 1 to 40 days after the retrieval time.
      t.kvres.F("Last_On").SetAsDateTime(when + double(rnd_.Range(1, 40)) * double(kMsPerDay));
      t.kvres.Table().Post();
      ++stats_.kvres;
    }
    // Objects without adverts still need dates, so they use the drawn start day at noon as both
    // first and last retrieval.
    if (!writeAdverts) {
      lastDay = day;
      firstStamp = lastStamp = Stamp(day, 12 * 3600000);
    }

    // Sale prices, and the WOZ numbers of some objects.
    std::string wozFirst;
    if (rnd_.Chance(25)) {
      for (int n = rnd_.Chance(85) ? 1 : 2; n > 0; --n) {
        std::string woz = std::to_string(rnd_.Range(1000, 1999)) + std::to_string(rnd_.Range(10000000, 99999999));
        if (wozFirst.empty()) wozFirst = woz;
        t.objNr.Table().Insert();
        // WOZ rows link to the object through its key, and the object row keeps only the first
        // number.
        t.objNr.F("Addinfo_id").SetAsString(key);
        t.objNr.Str("WOZ_ObjectId", woz);
        if (rnd_.Chance(20)) t.objNr.Str("Notes", "Volgens WOZ-beschikking " + std::to_string(rnd_.Range(2018, 2024)));
        t.objNr.Table().Post();
        ++stats_.objectNumbers;
      }
    }
    int32_t soldDay = 0;
    // Damaged objects other than the Sold_On cases get no price history, so
    // each case counts under its own kind only.
    bool sold = dmg.kind == kSoldOnWrong || (dmg.kind < 0 && rnd_.Chance(20) && !d.rental);
    if (sold) {
      int32_t onDay = lastDay;
      for (int n = rnd_.Chance(80) ? 1 : 2; n > 0; --n) {
        // Each sale falls 20 to 180 days after the previous date, capped at a fixed day, and
        // soldDay keeps the latest.
        onDay = std::min(Day(2024, 6, 20), onDay + rnd_.Range(20, 180));
        soldDay = std::max(soldDay, onDay);
        t.price.Table().Insert();
        t.price.F("Addinfo_id").SetAsString(key);
        // Scales the asking price by 95–108% and rounds down to 500: 334.000 at 103% gives
        // 344.000.
        t.price.Str("Price", "€ " + Thousands(price * rnd_.Range(95, 108) / 100 / 500 * 500));
        t.price.F("OnDate").SetAsDateTime(Stamp(onDay));
        t.price.Str("Source", rnd_.Pick(kPriceSources));
        t.price.Table().Post();
        ++stats_.prices;
      }
    }

    // kAdvertsWithoutObject leaves its adverts, and any WOZ rows, with no addinfo row.
    if (dmg.kind == kAdvertsWithoutObject) return;
    Writer& o = t.addinfo;
    o.Table().Insert();
    o.F("Key").SetAsString(key);
    if (dmg.kind != kLastFoundEmpty) o.F("Last_Found_on").SetAsDateTime(lastStamp);
    o.Str("WOZ_ObjectId", wozFirst);
    if (dmg.kind != kObjectIncomplete) {
      o.Raw("Place", placeW);
      o.Raw("Street_nr", streetW);
    }
    o.Str("ZipCode", zip);
    o.F("First_Retrieved").SetAsDateTime(firstStamp);
    if (!(dmg.kind == kSectionEmpty && dmg.variant < 2)) o.Str("Sectie", firstSection);
    o.F("Changed_on").SetAsDateTime(lastStamp);
    if (sold) {
      // Sold_On is normally the latest sale date. kSoldOnWrong variant 1 sets it 31 days earlier,
      // and variants 0 and 2 leave it unset although price rows exist.
      if (dmg.kind != kSoldOnWrong) o.F("Sold_On").SetAsDateTime(Stamp(soldDay));
      else if (dmg.variant == 1) o.F("Sold_On").SetAsDateTime(Stamp(soldDay - 31));
    }
    o.Table().Post();
    ++stats_.objects;
  }

  void WriteDamage(Tables& t) {
    // Each kind gets kDamageCases objects through the same WriteObject path, so only the damaged
    // detail differs from a regular object.
    for (int kind = 0; kind < kDamageKinds; ++kind)
      for (int v = 0; v < kDamageCases; ++v) {
        WriteObject(t, Damage{kind, v});
        ++stats_.damage[size_t(kind)];
      }
    // Price history whose key no object has: counted with the Sold_On cases.
    t.price.Table().Insert();
    // The key is built like object keys, as upper-cased Windows-1252 text of place plus street and
    // number.
    t.price.F("Addinfo_id")
        .SetAsString(UpperText(Utf8ToWin1252("'s-HertogenboschVerwersstraat 999")));
    t.price.Str("Price", "€ 415.000");
    t.price.F("OnDate").SetAsDateTime(Stamp(Day(2023, 3, 14)));
    t.price.Str("Source", "Kadaster");
    t.price.Table().Post();
    ++stats_.prices;
    ++stats_.damage[kSoldOnWrong];
  }

  Database& db_;
  const DemoOptions& o_;
  Random rnd_;
  std::vector<int> placeWeights_;
  size_t apostrophePlace_ = 0;
  std::vector<std::vector<uint8_t>> pool_;
  std::unordered_set<std::string> keys_;
  DemoStats stats_;
};

}  // namespace

DemoStats GenerateDemoDatabase(Database& db, const DemoOptions& options) {
  Generator g(db, options);
  return g.Run();
}

}  // namespace kv::demo
