// A data module in a sandbox: its own application-data and temporary
// folders, a program file in a folder of the test, scripted prompts, and a
// table maintenance that records restructures and backups before letting
// the engine's own maintenance do them.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "data/tdm_karvelin.h"
#include "scripted_prompts.h"
#include "test_dir.h"

namespace kvtest {

class RecordingMaintenance : public kv::data::TableMaintenance {
 public:
  struct Restructure {
    std::string table;
    kv::data::TableAdditions additions;
  };
  std::vector<Restructure> restructures;
  std::vector<std::string> backups;
  std::vector<std::string> upgrades;
  bool applyRestructures = true;

  void Upgrade(kv::Database& db, const std::string& table, const StepProgress& progress) override {
    upgrades.push_back(table);
    engine_.Upgrade(db, table, progress);
  }
  void Restructure(kv::Database& db, const std::string& table,
                   const kv::data::TableAdditions& additions,
                   const PercentProgress& progress) override {
    restructures.push_back({table, additions});
    if (applyRestructures)
      engine_.Restructure(db, table, additions, progress);
    else if (progress)
      progress(100);
  }
  void Backup(kv::Database&, const std::vector<std::string>& tables, const std::string& name,
              const std::string&, bool) override {
    backups.push_back(name + ":" + (tables.empty() ? std::string() : tables[0]));
  }

 private:
  kv::data::EngineTableMaintenance engine_;
};

class ModuleSandbox {
 public:
  ModuleSandbox() {
    std::filesystem::create_directories(dir.File("config"));
    std::filesystem::create_directories(dir.File("tmp"));
    std::filesystem::create_directories(dir.File("bin"));
    std::filesystem::create_directories(dir.File("db"));
    setenv("XDG_CONFIG_HOME", dir.File("config").c_str(), 1);
    setenv("TMPDIR", dir.File("tmp").c_str(), 1);
  }
  ~ModuleSandbox() {
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("TMPDIR");
  }

  kv::data::ModuleEnvironment Environment(std::vector<std::string> args = {},
                                          kv::Env* files = nullptr) {
    kv::data::ModuleEnvironment env;
    env.programFile = ProgramFile();
    env.args = std::move(args);
    env.maintenance = &maintenance;
    env.files = files;
    return env;
  }
  std::string ProgramFile() const { return dir.File("bin/kv_viewer"); }
  std::string IniFile() const { return dir.File("config/Tovmar/Karvelin!/kv_viewer.ini"); }
  std::string DbDir() const { return dir.File("db") + "/"; }

  // A module on the sandbox's database folder, its progress texts recorded.
  // `files`: the tables' files through another Env than the system's.
  std::unique_ptr<kv::data::TdmKarvelin> Module(std::vector<std::string> args = {},
                                                kv::Env* files = nullptr) {
    auto m = std::make_unique<kv::data::TdmKarvelin>(prompts, Environment(std::move(args), files));
    m->SetWorkingDir(DbDir());
    m->OnMessage = [this](const std::string& text) { progress.push_back(text); };
    return m;
  }

  TestDir dir;
  ScriptedPrompts prompts;
  RecordingMaintenance maintenance;
  std::vector<std::string> progress;
};

}  // namespace kvtest
