// The demo database the window tests open: generated into a folder of the
// test's own, with the program's default table password, as the collector
// leaves it.
#pragma once

#include <string>

#include "data/database_settings.h"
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

}  // namespace kvtest
