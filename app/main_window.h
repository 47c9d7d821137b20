// The main window: ribbon, filter panel, search strip, the object list and
// the panes of the current object in docks, and the status bar. It owns the
// data sets every window shows, opened on the viewer's database.
#pragma once

#include <QByteArray>
#include <QMainWindow>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/core/column_filter.h"
#include "app/core/object_filter.h"
#include "reports/report_export.h"
#include "views/object_detail_host.h"

class QAction;
class QDockWidget;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPrinter;
class QPushButton;
class QTableView;

namespace kv {
class TQuery;
class TTable;
class TDataSet;
class TDataSource;
class TField;
namespace platform {
class RegistryStore;
}
namespace data {
class Prompts;
class TdmKarvelin;
}  // namespace data
}  // namespace kv

namespace kv::views {
class TfrmIOZExport;
}

namespace kv::reports {
class ReportEngine;
class TfrxDesignerForm;
class TfrxPreviewForm;
}  // namespace kv::reports

namespace kv::app {

class AutoHideDocks;
class ColumnFilterDialog;
class DataSetModel;
class DataSetLink;
class FilterBar;
class FilterPanel;
class PhotoPane;
using views::PriceChartPane;
using views::PricePoint;
class Ribbon;
class TfrmWOZSplash;

class TfrmIOZ : public QMainWindow, public views::TObjectDetailHost {
  Q_OBJECT
 public:
  // The data module owns the session and database the window's data sets
  // open on; `prompts` answers the window's questions (message boxes in the
  // program). Both must outlive the window.
  TfrmIOZ(data::TdmKarvelin& dm, data::Prompts& prompts, QWidget* parent = nullptr);
  ~TfrmIOZ() override;

  // Data sets.
  void OpenTbls();
  void CloseTbls();
  // Switches to the database in `folder` and opens it: what the local
  // database command does once a folder was chosen.
  void OpenLocalFolder(const QString& folder);

  // Object list and filter.
  void BuildFilter(bool apply);
  void RequeryObjects();
  void UpdateCounts();
  void ResetFind();
  void btnExpClick();     // "Filter aan"
  void btnCancelClick();  // "Filter uit"
  void btnFindClick();    // "Zoek"
  void btnRefreshClick();
  // The grid's sort columns changed.
  void tvObjGridDataControllerSortingChanged();
  // The grid's column filter changed (or was switched off or on).
  void tvObjGridDataControllerFilterChanged();
  // Sets the conditions of the column showing `field` (none removes them)
  // and applies the filter, switched on: what the column's filter dialog
  // does.
  void SetColumnFilter(const std::string& field, std::vector<ColumnFilterChoice> choices);
  // The filter dialog of a column of the object grid, with the column's
  // conditions and value list; ShowColumnFilterMenu runs it.
  std::unique_ptr<ColumnFilterDialog> NewColumnFilterDialog(int column);
  // Moves to the first row whose `column` starts with `text` (without
  // regard to case); stays put when there is none.
  void SearchInColumn(int column, const QString& text);
  // Marks the grid's columns that have a column filter.
  void MarkFilteredColumns();
  // Deletes the selected objects with everything that belongs to them,
  // after the grid's question.
  void DeleteSelectedObjects();

  // Panes of the current object.
  void dsObjDataChange();
  void ReloadAdverts();
  void GetMasterDetails(bool partial) override;
  void GetAdvDetails() override;
  // Finds the object by key (without regard to case) and opens it in the
  // detail window; "Advertentie niet gevonden" when there is none.
  void ShowAdv(const std::string& key);
  // The object detail window on page 1 (advert), 2 (WOZ numbers) or 3
  // (sale information).
  void ShowObjectDetail(int page);
  // The current picture at full size, with the advert's other pictures a
  // step away (a double click on the photo).
  void ShowPictureWindow() override;
  // The program's settings key, under which the windows keep their
  // layouts.
  std::string SettingsKey() const override;

  // What the object detail window binds to and calls.
  views::DetailDataSets DetailData() override;
  Database& DetailDatabase() override;
  data::Prompts& DetailPrompts() override { return prompts_; }
  bool DetailReadOnly() const override { return ReadOnlyMode; }
  int& DetailImgPos() override { return ImgPos; }
  bool StepObject(int delta) override;
  void RefreshObjects() override;
  std::vector<PricePoint> PricePoints() override { return pricePoints_; }
  // Loads the template of `report` ("Object", "Adres") and then, by
  // `action` ("Design", "Print", "Preview", "Export"; any other only
  // loads), designs, prints, previews or exports it; a failure is told and
  // leaves the window as it was.
  void RunFRPrtDesigner(const std::string& report, const std::string& action) override;
  void RunFRPrtDesigner(const std::string& report, const std::string& action,
                        std::optional<reports::ExportFilter> exportFilter);
  // The report component with the window's data sets as its links.
  reports::ReportEngine& frxReport() { return *frxReport_; }
  // Asks for a report export's target file ("" when cancelled); the save
  // dialog unless set. Sets up the printer as the print dialog does (false
  // when cancelled); the print dialog unless set. Gets the preview instead
  // of its being shown modally, when set. Tests answer them themselves.
  std::function<QString(reports::ExportFilter)> chooseReportFile;
  std::function<bool(QPrinter&)> choosePrinter;
  std::function<void(reports::TfrxPreviewForm&)> onReportPreview;
  // Gets the report designer instead of its being shown modally, when set.
  std::function<void(reports::TfrxDesignerForm&)> onReportDesigner;

  // Opened from a host program's object panel: the window gets `caption`
  // and works on the host's database only, so the database tool bar and
  // the help tab are hidden, the open commands disabled and the
  // application button has no menu.
  void ConfigureHosted(const QString& caption);

  // Layout persistence.
  void ReadSettings();
  void ApplyWindowLayout();
  void WriteSettings();
  void btnDefaultLayoutClick();
  void Kleuren1Click();

  // "Controleren op updates...": one message saying whether a newer
  // version is published.
  void dxBarBtnVersionClick();

  // "Export gegevens": the export dialog, the file to write, then the CSV
  // or XML export of the object list with a progress window and a summary.
  void btnExportClick();
  // Asks for the export file with the save dialog at the file type of
  // `filterIndex` (1 csv, 2 xml); "" when cancelled. The save dialog
  // unless set (tests answer it themselves).
  std::function<QString(int filterIndex)> chooseExportFile;
  views::TfrmIOZExport* ExportDialog() const { return FfrmIOZExport; }

  // Maintenance for the people who keep the database.
  void btnFixWozClick();
  void btnDBRepairClick();

  // The product web site and the server that publishes the latest version
  // (section "Internet" of the settings file: WebSite, VersionServer).
  QUrl webSite;
  QUrl versionServer;

  // Asks for a database folder ("" when cancelled); the folder dialog
  // unless set (tests answer it themselves).
  std::function<QString()> chooseFolder;

  // State other windows and the tests read.
  int ImgPos = 1;
  bool ReadOnlyMode = false;
  bool FExportActive = false;
  std::string prtTemplateObj, prtTemplateAdr;

  // For tests and the screenshots.
  FilterPanel* Filter() const { return filterPanel_; }
  QLineEdit* FindEdit() const { return edtFind_; }
  QPushButton* FindButton() const { return btnFind_; }
  QTableView* ObjectGrid() const { return tvObjGrid_; }
  QTableView* AdvertGrid() const { return tvDetGrid_; }
  QTableView* PriceGrid() const { return tvPriceGrid_; }
  // The sites the adverts come from ("select distinct(site) from ioz_txt");
  // no pane opens it, it is there for whoever needs the list.
  TQuery* SiteQuery() const { return qrySite_.get(); }
  DataSetModel* ObjectModel() const { return objModel_.get(); }
  PhotoPane* Photo() const { return photo_; }
  PriceChartPane* PriceChart() const { return priceChart_; }
  QString StatusText(int panel) const;
  TQuery* ObjectQuery() const { return qryObj_.get(); }
  TQuery* PictureQuery() const { return qryImg_.get(); }
  int FilterOption() const { return FFilterOption; }
  // What the settings dialog's OK does.
  void SetFilterOption(int option) { FFilterOption = option; }
  const ObjectQueryParts& QueryParts() const { return parts_; }
  const ColumnFilter& GridColumnFilter() const { return columnFilter_; }
  bool ColumnFilterOn() const { return columnFilterOn_; }
  FilterBar* GridFilterBar() const { return filterBar_; }
  QDockWidget* Dock(int i) const { return docks_[i]; }
  AutoHideDocks* DockAutoHide() const { return autoHide_; }
  QMainWindow* DockSite() const { return dockSite_; }
  // The grid's current row moved to `row` (0-based), as a click does.
  void FocusObjectRow(int row);

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateActions();
  void CreateRibbon();
  void CreateCentre();
  void CreateDocks();
  void CreateStatusBar();
  void CreateDataSets();
  void CreateReport();
  void DesignReport();
  void PrepareReport();
  void PrintReport();
  void ShowReportPreview();
  void ExportReport(reports::ExportFilter filter);
  void FormShow();
  void mnuInClick();
  QString ChooseDatabaseFolder();
  // A message shown once the current event is done (not from inside the
  // grid's editor handling).
  void ShowMessageLater(const std::string& text);
  // Shows the picture of the first row of qryImg in the photo pane.
  void ShowFirstPicture();
  void ResetDataSets();
  void SwitchToFolder(const QString& folder);
  void ConnectServerClick();
  void HelpKarvelin1Click();
  void AboutKarvelin1Click();
  void VisitHomepage1Click();
  // The grid's current row follows the object list's current record.
  void SyncGridToDataSet();
  void GridCurrentRowChanged(int row);
  void ShowObjectGridHeaderMenu(const QPoint& pos);
  void ShowColumnFilterMenu(int column);
  void tvObjGridFocusedRecordChanged();
  void ReloadPrice();
  // Puts tbladdinfo on the object's own row; false when it has none.
  bool LocateObjectRow(const std::string& key);
  void ReloadPictures();
  void RefreshOpenTable(TTable* t);
  void SetStatus(int panel, const QString& text);
  // Deletes one object with its WOZ numbers, sold prices, adverts, pictures
  // and properties.
  void DeleteObject(const std::string& key, const std::string& place, const std::string& street);
  bool SaveObjectCell(int row, int column, const QVariant& value);
  // A row of the list was posted: the object's own row gets its WOZ
  // number.
  void qryObjAfterPost(const std::string& key, const TField& wozObjectId);
  QString GridLayoutPath(const char* subKey) const;
  void ApplyStoredGridLayouts();

  data::TdmKarvelin& dm_;
  data::Prompts& prompts_;
  std::string moduleUser_;  // "Viewer": part of every settings path

  // Window state.
  int FNextRecNo = 0;
  int FFilterOption = 0;
  bool FSortActive = false;
  bool FDistSectieDelete = false, FDistPlaceDelete = false;
  bool firstShown_ = false;
  bool splashShown_ = false;
  bool syncing_ = false;
  bool postingCell_ = false;               // an edit of the grid is posted to the current object
  QProgressBar* queryProgress_ = nullptr;  // in the status bar while a list query runs
  ObjectQueryParts parts_;                 // Fvw_SQLWhereStr, Fvw_SQLFilterStr, Fvw_SQLOrderStr
  ColumnFilter columnFilter_;
  // The column filter can be switched off without losing it (filter bar).
  bool columnFilterOn_ = true;
  QByteArray FDefaultLayout;
  // Grid layouts read at creation, applied when the grids get their models.
  QString storedObjectSort_;
  QByteArray storedObjHeader_;
  QByteArray storedDetHeader_;
  QByteArray storedPriceHeader_;
  // The grids' layouts and sort while their data sets are renewed on another
  // database.
  struct KeptGridLayouts {
    QByteArray objHeader;
    QByteArray detHeader;
    QByteArray priceHeader;
    std::vector<std::pair<int, bool>> objSort;
  };
  std::optional<KeptGridLayouts> keptGrids_;
  std::unique_ptr<platform::RegistryStore> FRegEntries;
  // Made once, with the window; it keeps its settings until the window
  // closes.
  views::TfrmIOZExport* FfrmIOZExport = nullptr;

  // Data sets of the window.
  std::unique_ptr<TQuery> qryObj_, qryObjFilter_, qryIOZ_, qryPrice_, qryImg_, qryProp_, qryAllImg_,
      qrySite_, qryDistSectie_, qryDistPlace_;
  // dsObj: the object list's current row, which qryAllImg follows;
  // dsAddInfo: the object's own row, which tblAddObj and tblAddPrice follow.
  std::unique_ptr<TDataSource> dsObj_, dsAddInfo_;
  std::vector<PricePoint> pricePoints_;  // the chart's bars of the current object
  std::unique_ptr<TTable> tblIOZ_, tblImg_, tbladdinfo_, tblAddObj_, tblAddPrice_;
  std::unique_ptr<DataSetModel> objModel_, advModel_, priceModel_;
  // The report component, its links and its printer. While a report is
  // prepared: the object (key) and advert (id) the detail data sets hold.
  std::unique_ptr<reports::ReportEngine> frxReport_;
  std::vector<std::unique_ptr<DataSetLink>> reportLinks_;
  std::unique_ptr<QPrinter> printer_;
  std::string reportPriceKey_, reportAdvertKey_;
  int64_t reportPictureAdvert_ = 0;

  // Widgets.
  TfrmWOZSplash* splash_ = nullptr;
  Ribbon* ribbon_ = nullptr;
  FilterPanel* filterPanel_ = nullptr;
  FilterBar* filterBar_ = nullptr;
  QLineEdit* edtFind_ = nullptr;
  QPushButton* btnFind_ = nullptr;
  QTableView* tvObjGrid_ = nullptr;
  QTableView* tvDetGrid_ = nullptr;
  // The price history as a table (qryPrice): never shown, its layout kept.
  QTableView* tvPriceGrid_ = nullptr;
  PhotoPane* photo_ = nullptr;
  PriceChartPane* priceChart_ = nullptr;
  QMainWindow* dockSite_ = nullptr;
  AutoHideDocks* autoHide_ = nullptr;
  QDockWidget* docks_[4] = {};
  QLabel* status_[5] = {};
  QAction *bOpenLocal_, *bOpenServer_, *bRefresh_, *bPrint_, *bPreview_, *bDesign_, *bExportReport_,
      *bExport_, *bSettings_, *btnDefaultLayout_, *bShowAdvert_, *btnObjNr_, *btnAddPrice_, *bHelp_,
      *bWebsite_, *bAbout_, *bVersion_, *dxbExit_, *btnFixWoz_, *btnDBRepair_;
};

}  // namespace kv::app
