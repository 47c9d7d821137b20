// A realistic advert table to damage, and a reader that walks all of it the
// way the program does: through the dataset, over every index in both
// directions, with every field read as text or bytes. Header-only so the
// corruption test and the fuzz targets share it.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "storage/dataset/table.h"
#include "storage/engine/database.h"
#include "storage/engine/shared_table.h"
#include "table_fixture.h"

namespace kvtest {

struct AdvertTableOptions {
  int rows = 300;
  std::string password;      // empty = plain
  bool packedLeaves = true;  // compressed leaves on the secondary indexes
};

// Deterministic bytes so a damaged file can be compared with the original.
inline std::string PseudoRandomBytes(uint32_t seed, size_t n) {
  std::string out(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (auto& c : out) {
    x = x * 1664525u + 1013904223u;
    c = char(x >> 24);
  }
  return out;
}

// Small index pages and blob blocks so a few hundred rows already give
// multi-level trees, sibling chains and blobs of many blocks. Some rows are
// deleted and some blobs rewritten, so the free chains are in use too.
inline void BuildAdvertTable(kv::Database& db, const std::string& name, const AdvertTableOptions& o) {
  kv::TableSpec definition = AdvertSpec(o.password);
  definition.indexPageSize = 512;
  definition.blobBlockSize = 256;
  if (o.packedLeaves) {
    definition.indexes[0].compression = 3;  // full: leading and trailing bytes
    definition.indexes[1].compression = 1;  // leading bytes only
  }
  if (!o.password.empty()) db.GetSession().AddPassword(o.password);
  kv::TTable t(db, name);
  t.CreateTable(definition);
  t.Open();
  static const char* kPlaces[] = {"Amsterdam", "Zwolle", "Delft", "'s-Hertogenbosch", "Ede",
                                  "Groningen", "Maastricht", "Utrecht", "\xC9mmen"};
  db.StartTransaction();
  for (int i = 1; i <= o.rows; ++i) {
    t.Insert();
    t.FieldByName("Place").SetAsString(kPlaces[i % 9]);
    t.FieldByName("Street_nr").SetAsString("Kerkstraat " + std::to_string(i * 7 % 101));
    t.FieldByName("Price").SetAsInteger(100000 + (i * 7919) % 900000);
    t.FieldByName("Found").SetAsDateTime(63800000000000.0 + double(i) * 86400000.0);
    if (i % 5 != 0)
      t.FieldByName("Text").SetAsString(std::string(size_t(i % 40) * 17, char('a' + i % 26)) +
                                        " te koop, advert " + std::to_string(i));
    if (i % 3 != 0) t.FieldByName("Picture").SetAsString(PseudoRandomBytes(uint32_t(i), size_t(i * 37 % 1500)));
    t.Post();
  }
  for (int i = 7; i <= o.rows; i += 7) {
    if (!t.FindKey({std::to_string(i)})) throw std::logic_error("fixture row missing");
    t.Delete();
  }
  for (int i = 11; i <= o.rows; i += 11) {
    if (!t.FindKey({std::to_string(i)})) continue;
    t.Edit();
    t.FieldByName("Picture").SetAsString(PseudoRandomBytes(uint32_t(i + 1000), size_t(i * 13 % 700)));
    t.Post();
  }
  db.Commit();
  t.Close();
}

// Everything a reader can get out of a table, in the order it got it.
struct TableContents {
  std::vector<std::string> lines;
  bool operator==(const TableContents&) const = default;
};

class EndlessScan : public std::runtime_error {
 public:
  EndlessScan() : std::runtime_error("a scan did not come to an end") {}
};

// Opens the table and reads every record over every index forwards and
// backwards, every field. A scan that takes more steps than `stepLimit`
// raises EndlessScan: a damaged sibling chain must not loop.
inline TableContents ReadAdvertTable(kv::Database& db, const std::string& name, size_t stepLimit) {
  TableContents out;
  kv::TTable t(db, name);
  t.SetReadOnly(true);
  t.Open();
  std::vector<std::string> indexes{""};
  for (int slot = 1; slot <= t.Shared()->Index().IndexCount(); ++slot)
    indexes.push_back(t.Shared()->Index().Definition(slot).IndexName);
  auto row = [&t] {
    std::string line;
    for (auto& f : t.Fields()) {
      auto bytes = f.AsBytes();
      line += f.AsString().size() == bytes.size() ? std::to_string(bytes.size()) + ":" : "?:";
      line.append(bytes.begin(), bytes.end());
      line += '|';
    }
    return line;
  };
  for (const auto& index : indexes) {
    t.SetIndexName(index);
    out.lines.push_back("index " + index + " count " + std::to_string(t.RecordCount()));
    size_t steps = 0;
    for (t.First(); !t.Eof(); t.Next()) {
      if (++steps > stepLimit) throw EndlessScan();
      out.lines.push_back(row());
    }
    out.lines.push_back("backwards");
    steps = 0;
    for (t.Last(); !t.Bof(); t.Prior()) {
      if (++steps > stepLimit) throw EndlessScan();
      out.lines.push_back(row());
    }
  }
  return out;
}

}  // namespace kvtest
