// What the object detail window needs of the window that opens it: the data
// sets it shows (owned by that window, which keeps them on its current
// object and advert), the routines that reload them, and the shared state.
// The detail window owns no data of its own.
#pragma once

#include <string>
#include <vector>

#include "views/price_chart_pane.h"

namespace kv {
class Database;
class TQuery;
class TTable;
namespace data {
class Prompts;
}
}  // namespace kv

namespace kv::views {

struct DetailDataSets {
  TTable* tbladdinfo;   // the current object (ioz_addinfo)
  TQuery* qryIOZ;       // its adverts, live: edits and deletes reach IOZ_txt
  TQuery* qryImg;       // pictures of the current advert
  TQuery* qryAllImg;    // all pictures of all adverts of the object
  TQuery* qryProp;      // property lines of the current advert
  TTable* tblAddObj;    // extra WOZ numbers, detail of tbladdinfo by Key
  TTable* tblAddPrice;  // sale rows, detail of tbladdinfo by Key
  TTable* tblImg;       // IOZ_img as a whole, for writing pictures
  TQuery* qryObj;       // the object list
};

class TObjectDetailHost {
 public:
  virtual ~TObjectDetailHost() = default;

  virtual DetailDataSets DetailData() = 0;
  virtual Database& DetailDatabase() = 0;
  virtual data::Prompts& DetailPrompts() = 0;
  // The program's settings key, under which the window keeps its values.
  virtual std::string SettingsKey() const = 0;
  virtual bool DetailReadOnly() const = 0;
  // 1-based position of the shown picture, shared with the picture window.
  virtual int& DetailImgPos() = 0;

  // Every detail data set of the focused object, and the pictures and
  // property lines of the advert qryIOZ stands on.
  virtual void GetMasterDetails(bool partial) = 0;
  virtual void GetAdvDetails() = 0;
  // Moves the object list's focus one row up (-1) or down (+1), without
  // wrapping around; false when it stays.
  virtual bool StepObject(int delta) = 0;
  // Reads the object list again (after an edit or a delete), keeping the
  // focus near where it was.
  virtual void RefreshObjects() = 0;
  // The price development of the focused object, as its chart shows it.
  virtual std::vector<PricePoint> PricePoints() = 0;
  virtual void ShowPictureWindow() = 0;
  // "Print", "Preview" or "Design" of a report template.
  virtual void RunFRPrtDesigner(const std::string& report, const std::string& action) = 0;
};

}  // namespace kv::views
