// The library's classes by name. The table is filled while the library
// loads and emptied when it unloads, so a host can only create what the
// loaded library really has.
#include <QObject>
#include <functional>
#include <map>
#include <string>

#include "panel/include/karvelin/woz_plugin.h"
#include "panel/tdtm_woz_plugin.h"

namespace kv::panel {

namespace {

class ClassRegistry final : public karvelin::PanelClasses {
 public:
  using Factory = std::function<QObject*()>;

  ClassRegistry() {
    classes_["TDtmWOZPlugin"] = [] { return new TDtmWOZPlugin(); };
  }
  ~ClassRegistry() { classes_.clear(); }

  QObject* Create(const char* className) const override {
    if (!className) return nullptr;
    auto it = classes_.find(className);
    return it == classes_.end() ? nullptr : it->second();
  }
  bool Contains(const char* className) const override {
    return className && classes_.count(className) > 0;
  }

 private:
  std::map<std::string, Factory> classes_;
};

// Made when the library is loaded, destroyed when it is unloaded.
ClassRegistry registry;

}  // namespace

}  // namespace kv::panel

extern "C" __attribute__((visibility("default"))) const karvelin::PanelClasses*
karvelin_panel_classes() {
  return &kv::panel::registry;
}
