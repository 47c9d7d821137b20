// A small advert-like table shared by the dataset tests.
#pragma once

#include <memory>
#include <string>

#include "storage/dataset/table.h"
#include "storage/engine/database.h"
#include "storage/engine/session.h"
#include "test_dir.h"

namespace kvtest {

// Fields: Id AUTOINC, Place VARCHAR(40), Street_nr VARCHAR(40), Price INTEGER,
// Found TIMESTAMP, Text MEMO (compressed), Picture BLOB.
// Indexes: primary on Id; "ByAddress" NOCASE on (Place, Street_nr);
// "ByPrice" on Price.
kv::TableSpec AdvertSpec(const std::string& password = "");

struct Fixture {
  TestDir dir;
  kv::Session session{"test"};
  kv::Database* db = nullptr;
  Fixture() { db = &session.OpenDatabase("db", dir.Path()); }
};

void AddAdvert(kv::TTable& t, const std::string& place, const std::string& street, int price,
               const std::string& text = "", const std::string& picture = "");

}  // namespace kvtest
