// The object panel of the Karvelin! Database Viewer, for a host program.
//
// libkarvelin-panel.so offers a compact panel that shows one advert (its
// text beside its pictures) and a way to open the whole viewer. A host
//
//   1. loads the library and asks it for its classes:
//        void* lib = dlopen("libkarvelin-panel.so", RTLD_NOW);
//        auto classes = reinterpret_cast<karvelin::PanelClassesFunction>(
//            dlsym(lib, karvelin::kPanelClassesSymbol))();
//   2. creates the data module by its registered name and takes its panel
//      interface:
//        QObject* module = classes->Create("TDtmWOZPlugin");
//        auto* panel = qobject_cast<karvelin::IWozPlugin*>(module);
//   3. calls Init with its program path, GetWozPanel and places the widget
//      in a window of its own, PanelShowrecord whenever its current advert
//      changes, PanelHide when it takes the panel away (a later
//      GetWozPanel shows it again), ShowIOZ when the user asks for the full
//      viewer;
//   4. finally deletes the module (`delete module`). The interface pointer
//      does not own it.
//
// The panel works on the host's database: the process's data module
// (kv::data::TdmKarvelin, with its session "db_session" and database
// "db_kv") must exist before GetWozPanel. So the host is built on the
// viewer's own libraries, links the viewer whole and exports its symbols
// (-rdynamic), which the panel library uses from the host instead of
// carrying a second copy of the engine. karvelin-panel-host is the example.
#pragma once

#include <QObject>
#include <QString>

class QWidget;

namespace karvelin {

// The identifier of the panel interface.
inline constexpr char kWozPluginIid[] = "{96824B4E-2DDC-4194-B6DF-8973BFA9009B}";

class IWozPlugin {
 public:
  // Keeps `value` (the host's program path); the panel does not use it.
  virtual void Init(const QString& value) = 0;
  // The panel, made on the first call; the host places it (the panel is
  // owned by the data module, whatever parent the host gives it). Opens
  // the panel's tables and shows the empty state.
  virtual QWidget* GetWozPanel() = 0;
  // Takes the panel out of the host's window; lookups do nothing until the
  // next GetWozPanel.
  virtual void PanelHide() = 0;
  // Shows the advert with these values (compared without regard to case),
  // or "Advertentie niet opgehaald \ Niet aanwezig [street]" when there is
  // none.
  virtual void PanelShowrecord(const QString& site, const QString& place, const QString& street,
                               const QString& price, const QString& picture) = 0;
  // Opens the full viewer on the host's database, modally, in the theme
  // named by `skinName` (an unknown name keeps the default theme).
  virtual void ShowIOZ(const QString& skinName) = 0;

 protected:
  // Not through the interface: the host deletes the module it created.
  ~IWozPlugin() = default;
};

// The library's classes by name, registered while the library is loaded.
class PanelClasses {
 public:
  // A new object of the class named `className`, owned by the caller; null
  // when no class has that name.
  virtual QObject* Create(const char* className) const = 0;
  virtual bool Contains(const char* className) const = 0;

 protected:
  ~PanelClasses() = default;
};

using PanelClassesFunction = const PanelClasses* (*)();
// The library's one entry point, for dlsym.
inline constexpr char kPanelClassesSymbol[] = "karvelin_panel_classes";

}  // namespace karvelin

// Q_DECLARE_INTERFACE needs the identifier as a literal.
Q_DECLARE_INTERFACE(karvelin::IWozPlugin, "{96824B4E-2DDC-4194-B6DF-8973BFA9009B}")

extern "C" const karvelin::PanelClasses* karvelin_panel_classes();
