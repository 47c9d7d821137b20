// The demo database the window tests open: generated into a folder of the
// test's own, with the program's default table password, as the collector
// leaves it.
#pragma once

#include <cstdint>
#include <string>

#include "data/database_settings.h"
#include "storage/dataset/query.h"
#include "storage/engine/database.h"
#include "storage/engine/session.h"
#include "tools/demo/demo_generator.h"

namespace kvtest {

inline void MakeWindowTestDatabase(const std::string& folder, int objects, int picturesPerAdvert) {
  kv::Session session("demo");
  session.AddPassword(kv::data::DefaultTablePassword());
  kv::Database& db = session.OpenDatabase("demo", folder);
  kv::demo::DemoOptions options;
  options.objects = objects;
  options.picturesPerAdvert = picturesPerAdvert;
  options.password = kv::data::DefaultTablePassword();
  kv::demo::GenerateDemoDatabase(db, options);
}

// The one value a counting statement gives.
inline int64_t Count(kv::Database& db, const std::string& sql) {
  kv::TQuery q(db);
  q.SetSQL(sql);
  q.Open();
  return q.Fields().at(0).AsLargeInt();
}

}  // namespace kvtest
