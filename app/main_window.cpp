#include "app/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QDockWidget>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "app/about_box.h"
#include "app/auto_hide_docks.h"
#include "app/busy_cursor.h"
#include "app/consistency_dialog.h"
#include "app/core/dataset_row_source.h"
#include "app/database_folder_dialog.h"
#include "app/dataset_model.h"
#include "app/filter_bar.h"
#include "app/filter_panel.h"
#include "app/grid_texts.h"
#include "app/karvelin_application.h"
#include "app/object_grid_view.h"
#include "app/photo_pane.h"
#include "app/progress_window.h"
#include "app/qt_text.h"
#include "app/query_progress.h"
#include "app/report_data_link.h"
#include "app/ribbon.h"
#include "app/splash_window.h"
#include "app/version_check.h"
#include "data/prompts.h"
#include "data/tdm_karvelin.h"
#include "platform/ini_file.h"
#include "platform/program_version.h"
#include "platform/registry_store.h"
#include "platform/special_folders.h"
#include "reports/language_texts.h"
#include "reports/report_engine.h"
#include "storage/dataset/query.h"
#include "storage/dataset/table.h"
#include "storage/engine/engine_error.h"
#include "views/export_dialog.h"
#include "views/price_chart_pane.h"

namespace kv::app {

namespace {

std::vector<GridColumn> ObjectColumns() {
  return {{"Object Nr", "WOZ_ObjectId", 65, true, false},
          {"Sectie", "Sectie", 46, false, false},
          {"Plaats", "Place", 68, false, false},
          {"Straat & Huisnummer", "Street_nr", 180, false, false},
          {"Postcode", "ZipCode", 55, false, false},
          {"Eerste", "First_Retrieved", 57, false, true},
          {"Laatste", "Last_Found_on", 57, false, true},
          {"Gewijzigd", "Changed_on", 57, false, true},
          {"Verkocht", "sold_on", 57, true, true}};
}

// The price history as a table: not shown (the chart shows the prices),
// but its column layout is kept with the others.
std::vector<GridColumn> PriceColumns() {
  return {{"Prijs", "Price", 60, false, false}, {"Datum", "MinOfRetrieved_on", 60, false, true}};
}

std::vector<GridColumn> AdvertColumns() {
  return {{"Bron", "Site", 57, false, false},
          {"Datum", "Retrieved_on", 56, false, true},
          {"Prijs", "Price", 66, false, false}};
}

// Widths are the designed ones plus room for this font's wider digits.
void ApplyColumnWidths(QTableView* view, const std::vector<GridColumn>& columns) {
  // Object numbers have twelve digits; dates are shown with four-digit years.
  const QFontMetrics fm(view->font());
  for (size_t i = 0; i < columns.size(); ++i) {
    int width = columns[i].width * 5 / 4 + 8;
    if (columns[i].field == "WOZ_ObjectId")
      width = std::max(width, fm.horizontalAdvance("000000000000") + 12);
    if (columns[i].isDate) width = std::max(width, fm.horizontalAdvance("00-00-0000") + 14);
    view->setColumnWidth(int(i), width);
  }
}

}  // namespace

TfrmIOZ::TfrmIOZ(data::TdmKarvelin& dm, data::Prompts& prompts, QWidget* parent)
    : QMainWindow(parent), dm_(dm), prompts_(prompts) {
  setWindowTitle("Karvelin! Database Viewer");
  setObjectName("frmIOZ");
  resize(829, 741);
  setMinimumSize(535, 150);

  // Sorting is ignored until the window has been shown; the three parts
  // of the statement start empty.
  FSortActive = false;
  FDistSectieDelete = FDistPlaceDelete = false;
  parts_ = {};
  moduleUser_ = dm_.ModuleUser();

  // The maker's addresses are settings, so that a moved web site needs no
  // new program; the splash links to the same site as the help tab.
  {
    platform::IniFile ini(dm_.SettingsFile());
    webSite = QUrl(QString::fromStdString(ini.ReadString("Internet", "WebSite", kMakerWebSite)));
    versionServer =
        QUrl(QString::fromStdString(ini.ReadString("Internet", "VersionServer", kMakerWebSite)));
  }

  splash_ = new TfrmWOZSplash;
  connect(splash_, &TfrmWOZSplash::makerLinkActivated, this, &TfrmIOZ::VisitHomepage1Click);
  splash_->show();
  splash_->repaint();
  splashShown_ = true;
  QApplication::processEvents();

  CreateActions();
  CreateRibbon();
  CreateCentre();
  CreateDocks();
  CreateStatusBar();

  // Our data sets belong to the data module's session: when it closes
  // (a switch of database) they go first.
  dm_.OnSessionClosing = [this] { ResetDataSets(); };

  FRegEntries = std::make_unique<platform::RegistryStore>();
  ReadSettings();
  FfrmIOZExport = new views::TfrmIOZExport(SettingsKey(), this);
  FExportActive = false;
  CreateReport();
}

TfrmIOZ::~TfrmIOZ() {
  delete splash_;
  dm_.OnSessionClosing = nullptr;
  ResetDataSets();
}

void TfrmIOZ::CreateActions() {
  auto make = [this](const QString& text, const QString& glyph, const QColor& colour) {
    auto* a = new QAction(RibbonIcon(glyph, colour), text, this);
    return a;
  };
  const QColor blue(0x2b, 0x67, 0xc0), green(0x3b, 0x95, 0x4a), orange(0xe0, 0x84, 0x1c),
      purple(0x7a, 0x4f, 0xb0), grey(0x5a, 0x6e, 0x8c), red(0xc0, 0x40, 0x3a);
  bOpenLocal_ = make("Verbinden met Lokale database...", QString::fromUtf8("\u25A4"), blue);
  bOpenLocal_->setShortcut(QKeySequence("Ctrl+O"));
  bOpenServer_ = make("Verbinden met Database server...", QString::fromUtf8("\u21C4"), purple);
  bRefresh_ = make("Lijst vernieuwen", QString::fromUtf8("\u21BB"), green);
  bPrint_ = make("Print rapport", "P", grey);
  bPreview_ = make("Preview rapport", QString::fromUtf8("\u2315"), grey);
  bDesign_ = make("Ontwerp rapport", QString::fromUtf8("\u270E"), grey);
  bExportReport_ = make("Export rapport", QString::fromUtf8("\u21E5"), grey);
  bExport_ = make("Export gegevens", QString::fromUtf8("\u21EA"), orange);
  bSettings_ = make("Wijzig Instellingen", QString::fromUtf8("\u2699"), grey);
  btnDefaultLayout_ = make("Standaard layout", QString::fromUtf8("\u25A6"), blue);
  btnDefaultLayout_->setToolTip("Standaard layout instellen");
  bShowAdvert_ = make("Toon advertentie...", QString::fromUtf8("\u2302"), blue);
  btnObjNr_ = make("Extra Object Nr...", "#", orange);
  btnAddPrice_ = make("Verkoop informatie...", QString::fromUtf8("\u20AC"), green);
  bHelp_ = make("Help...", "?", blue);
  bWebsite_ = make("Karvelin! Website...", "www", green);
  bAbout_ = make("Over Karvelin! Database viewer", "i", blue);
  bVersion_ = make("Controleren op updates...", QString::fromUtf8("\u21E9"), purple);
  bVersion_->setToolTip("Controleren op updates");
  dxbExit_ = make("Sluiten", QString::fromUtf8("\u2715"), red);
  btnFixWoz_ = make("Consistentie controleren...", QString::fromUtf8("\u2713"), green);
  btnDBRepair_ = make("Optimaliseren && Repareren...", QString::fromUtf8("\u2692"), orange);
  connect(bExport_, &QAction::triggered, this, &TfrmIOZ::btnExportClick);
  connect(btnFixWoz_, &QAction::triggered, this, &TfrmIOZ::btnFixWozClick);
  connect(btnDBRepair_, &QAction::triggered, this, &TfrmIOZ::btnDBRepairClick);

  connect(bOpenLocal_, &QAction::triggered, this, &TfrmIOZ::mnuInClick);
  connect(bOpenServer_, &QAction::triggered, this, &TfrmIOZ::ConnectServerClick);
  connect(bRefresh_, &QAction::triggered, this, &TfrmIOZ::btnRefreshClick);
  connect(bSettings_, &QAction::triggered, this, &TfrmIOZ::Kleuren1Click);
  connect(btnDefaultLayout_, &QAction::triggered, this, &TfrmIOZ::btnDefaultLayoutClick);
  connect(bHelp_, &QAction::triggered, this, &TfrmIOZ::HelpKarvelin1Click);
  connect(bWebsite_, &QAction::triggered, this, &TfrmIOZ::VisitHomepage1Click);
  connect(bVersion_, &QAction::triggered, this, &TfrmIOZ::dxBarBtnVersionClick);
  connect(bAbout_, &QAction::triggered, this, &TfrmIOZ::AboutKarvelin1Click);
  connect(dxbExit_, &QAction::triggered, this, &QWidget::close);
  // The detail window on the focused object, at the page of the command.
  connect(bShowAdvert_, &QAction::triggered, this, [this] {
    GetMasterDetails(false);
    ShowObjectDetail(1);
  });
  connect(btnObjNr_, &QAction::triggered, this, [this] {
    GetMasterDetails(false);
    ShowObjectDetail(2);
  });
  connect(btnAddPrice_, &QAction::triggered, this, [this] {
    GetMasterDetails(false);
    ShowObjectDetail(3);
  });
  connect(bPrint_, &QAction::triggered, this, [this] { RunFRPrtDesigner("Object", "Print"); });
  connect(bPreview_, &QAction::triggered, this, [this] { RunFRPrtDesigner("Object", "Preview"); });
  connect(bDesign_, &QAction::triggered, this, [this] { RunFRPrtDesigner("Object", "Design"); });
}

void TfrmIOZ::CreateRibbon() {
  ribbon_ = new Ribbon(this);
  int bestand = ribbon_->AddTab("Bestand");
  int toon = ribbon_->AddTab("Toon");
  int help = ribbon_->AddTab("Help");
  int maintenance = ribbon_->AddTab("Onderhoud");

  RibbonGroup* g = ribbon_->AddGroup(bestand, "Database", "tbDatabase");
  g->AddLargeButton(bOpenLocal_);
  g->AddLargeButton(bOpenServer_);
  g->AddLargeButton(bRefresh_);
  g = ribbon_->AddGroup(bestand, "Print", "tbPrint");
  g->AddLargeButton(bPrint_);
  g->AddLargeButton(bPreview_);
  g->AddLargeButton(bDesign_);
  QToolButton* exportReport = g->AddLargeButton(bExportReport_);
  auto* exportMenu = new QMenu(exportReport);
  int tag = 1;
  for (const char* kind : {"HTML", "PDF", "Tekst", "Word", "Excel (XML)", "Excel (XLS)"}) {
    QAction* a = exportMenu->addAction(kind);
    a->setData(tag++);
    connect(a, &QAction::triggered, this, [this, a] {
      RunFRPrtDesigner("Object", "Export", reports::ExportFilter(a->data().toInt()));
    });
  }
  exportReport->setMenu(exportMenu);
  exportReport->setPopupMode(QToolButton::InstantPopup);
  g = ribbon_->AddGroup(bestand, "Export", "tbExport");
  g->AddLargeButton(bExport_);
  g = ribbon_->AddGroup(bestand, "Instellingen", "dsSettings");
  g->AddLargeButton(bSettings_);
  g->AddLargeButton(btnDefaultLayout_);

  g = ribbon_->AddGroup(toon, "Schermen", "dsSchermen");
  g->AddLargeButton(bShowAdvert_);
  g->AddLargeButton(btnObjNr_);
  g->AddLargeButton(btnAddPrice_);

  g = ribbon_->AddGroup(help, "Help en website", "tbLinks");
  g->AddLargeButton(bHelp_);
  g->AddLargeButton(bWebsite_);
  g->AddLargeButton(bAbout_);
  g->AddLargeButton(bVersion_);

  g = ribbon_->AddGroup(maintenance, "Database onderhoud", "tbMaintenance");
  g->AddLargeButton(btnFixWoz_);
  g->AddLargeButton(btnDBRepair_);

  for (QAction* a : {bRefresh_, bOpenLocal_, bOpenServer_, bExport_})
    ribbon_->QuickAccess()->addAction(a);
  ribbon_->ApplicationMenu()->addAction(bOpenLocal_);
  ribbon_->ApplicationMenu()->addSeparator();
  ribbon_->ApplicationMenu()->addAction(dxbExit_);
  setMenuWidget(ribbon_);
}

void TfrmIOZ::CreateCentre() {
  auto* centre = new QWidget(this);
  auto* layout = new QVBoxLayout(centre);
  layout->setContentsMargins(3, 3, 3, 0);
  layout->setSpacing(3);

  filterPanel_ = new FilterPanel(centre);
  connect(filterPanel_, &FilterPanel::filterOnClicked, this, &TfrmIOZ::btnExpClick);
  connect(filterPanel_, &FilterPanel::filterOffClicked, this, &TfrmIOZ::btnCancelClick);
  layout->addWidget(filterPanel_);

  auto* search = new QFrame(centre);
  search->setObjectName("searchStrip");
  search->setFixedHeight(32);
  auto* searchLayout = new QHBoxLayout(search);
  searchLayout->setContentsMargins(8, 3, 8, 3);
  edtFind_ = new QLineEdit(search);
  edtFind_->setObjectName("edtFind");
  edtFind_->setPlaceholderText("Zoek op plaats, straat en huisnummer");
  edtFind_->setMaximumWidth(320);
  btnFind_ = new QPushButton("Zoek", search);
  btnFind_->setObjectName("btnFind");
  btnFind_->setMinimumWidth(90);
  searchLayout->addWidget(edtFind_);
  searchLayout->addWidget(btnFind_);
  searchLayout->addStretch();
  connect(btnFind_, &QPushButton::clicked, this, &TfrmIOZ::btnFindClick);
  connect(edtFind_, &QLineEdit::returnPressed, this, &TfrmIOZ::btnFindClick);
  connect(edtFind_, &QLineEdit::textEdited, this, [this] { ResetFind(); });
  layout->addWidget(search);

  // The docks live in a dock site of their own below the panel strips, so
  // the strips span the whole width and the docks share what is left.
  dockSite_ = new QMainWindow(centre);
  dockSite_->setObjectName("dockSite");
  dockSite_->setWindowFlags(Qt::Widget);
  dockSite_->setDockNestingEnabled(true);
  // Around the dock site: the bars of the panels pinned away (auto-hide).
  autoHide_ = new AutoHideDocks(dockSite_, centre);
  layout->addWidget(autoHide_->Container(), 1);

  setCentralWidget(centre);
}

void TfrmIOZ::CreateDocks() {
  tvObjGrid_ = new ObjectGridView(this);
  tvObjGrid_->setObjectName("tvObjGrid");
  tvObjGrid_->horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(tvObjGrid_->horizontalHeader(), &QWidget::customContextMenuRequested, this,
          &TfrmIOZ::ShowObjectGridHeaderMenu);
  connect(tvObjGrid_->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
    if (!objModel_) return;
    // A click sorts on the column alone (again: the other way); with Shift
    // the column is added to the sort columns.
    auto sort = objModel_->SortColumns();
    bool shift = QApplication::keyboardModifiers() & Qt::ShiftModifier;
    auto it = std::find_if(sort.begin(), sort.end(), [&](auto& s) { return s.first == column; });
    if (shift) {
      if (it != sort.end())
        it->second = !it->second;
      else
        sort.push_back({column, false});
    } else {
      bool descending = it != sort.end() && sort.size() == 1 && !it->second;
      sort = {{column, descending}};
    }
    objModel_->SetSortColumns(sort);
  });
  connect(static_cast<ObjectGridView*>(tvObjGrid_), &ObjectGridView::incrementalSearch, this,
          &TfrmIOZ::SearchInColumn);
  connect(static_cast<ObjectGridView*>(tvObjGrid_), &ObjectGridView::deleteRequested, this,
          &TfrmIOZ::DeleteSelectedObjects);
  connect(tvObjGrid_, &QTableView::doubleClicked, bShowAdvert_, &QAction::trigger);

  tvDetGrid_ = new QTableView(this);
  tvDetGrid_->setObjectName("tvDetGrid");
  tvDetGrid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  tvDetGrid_->setSelectionMode(QAbstractItemView::SingleSelection);
  tvDetGrid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tvDetGrid_->verticalHeader()->hide();
  tvDetGrid_->verticalHeader()->setDefaultSectionSize(20);
  tvDetGrid_->setAlternatingRowColors(true);
  tvDetGrid_->horizontalHeader()->setStretchLastSection(true);
  connect(tvDetGrid_, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
    // The advert list's current row becomes the detail window's advert.
    if (qryIOZ_ && qryIOZ_->Active()) {
      qryIOZ_->DisableControls();
      qryIOZ_->SetRecNo(uint32_t(index.row()) + 1);
      qryIOZ_->EnableControls();
    }
    GetAdvDetails();
    ShowObjectDetail(1);
  });

  tvPriceGrid_ = new QTableView(this);
  tvPriceGrid_->setObjectName("tvPriceGrid");
  tvPriceGrid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tvPriceGrid_->verticalHeader()->hide();
  // The columns share the grid's width.
  tvPriceGrid_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  tvPriceGrid_->hide();

  photo_ = new PhotoPane(this);
  connect(photo_, &PhotoPane::pictureDoubleClicked, this, &TfrmIOZ::ShowPictureWindow);
  priceChart_ = new PriceChartPane(this);

  // Under the object grid, while it has a column filter: the filter bar.
  auto* objects = new QWidget(this);
  auto* objectsLayout = new QVBoxLayout(objects);
  objectsLayout->setContentsMargins(0, 0, 0, 0);
  objectsLayout->setSpacing(0);
  objectsLayout->addWidget(tvObjGrid_, 1);
  filterBar_ = new FilterBar(objects);
  objectsLayout->addWidget(filterBar_);
  connect(filterBar_, &FilterBar::clearClicked, this, [this] {
    columnFilter_.Clear();
    columnFilterOn_ = true;
    tvObjGridDataControllerFilterChanged();
  });
  connect(filterBar_, &FilterBar::customizeClicked, this, [this] {
    // The filter of the focused column when it has one, else the first
    // filtered column's.
    if (!objModel_) return;
    const auto& columns = objModel_->Columns();
    const int focused = tvObjGrid_->currentIndex().column();
    int column = -1;
    if (focused >= 0 && columnFilter_.Find(columns[size_t(focused)].field)) column = focused;
    for (size_t i = 0; i < columns.size() && column < 0; ++i)
      if (columnFilter_.Find(columns[i].field)) column = int(i);
    if (column >= 0) ShowColumnFilterMenu(column);
  });
  connect(filterBar_, &FilterBar::enabledToggled, this, [this](bool on) {
    columnFilterOn_ = on;
    tvObjGridDataControllerFilterChanged();
  });

  const char* titles[] = {"Lijst met adressen", "Foto", "Prijsontwikkeling", "Detail informatie"};
  const char* names[] = {"dpObjects", "dpPhoto", "dpPrice", "dpDetail"};
  QWidget* contents[] = {objects, photo_, priceChart_, tvDetGrid_};
  for (int i = 0; i < 4; ++i) {
    docks_[i] = new QDockWidget(titles[i], dockSite_);
    docks_[i]->setObjectName(names[i]);
    docks_[i]->setWidget(contents[i]);
    docks_[i]->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                           QDockWidget::DockWidgetFloatable);
    autoHide_->AddDock(docks_[i]);
  }
  dockSite_->addDockWidget(Qt::LeftDockWidgetArea, docks_[0]);
  dockSite_->addDockWidget(Qt::RightDockWidgetArea, docks_[1]);
  dockSite_->splitDockWidget(docks_[1], docks_[2], Qt::Vertical);
  dockSite_->splitDockWidget(docks_[2], docks_[3], Qt::Vertical);
  dockSite_->resizeDocks({docks_[0], docks_[1]}, {649, 176}, Qt::Horizontal);
  dockSite_->resizeDocks({docks_[1], docks_[2], docks_[3]}, {130, 139, 149}, Qt::Vertical);
}

void TfrmIOZ::CreateStatusBar() {
  // The designed widths, scaled for this font (its digits are wider than
  // the designed font's, so "Objecten: 1000000" would be cut); the last
  // panel, the database's location, takes the rest of the bar.
  const int widths[] = {100, 120, 100, 150, 50};
  statusBar()->setFixedHeight(std::max(23, statusBar()->sizeHint().height()));
  for (int i = 0; i < 5; ++i) {
    status_[i] = new QLabel(this);
    status_[i]->setObjectName(QString("stsBar%1").arg(i));
    status_[i]->setMinimumWidth(i == 0 ? 20 : widths[i]);
    if (i < 4) {
      status_[i]->setFixedWidth(widths[i] * 5 / 4 + (i == 3 ? 40 : 10));
      statusBar()->addWidget(status_[i]);
    } else {
      statusBar()->addWidget(status_[i], 1);
    }
  }
  queryProgress_ = new QProgressBar(this);
  queryProgress_->setObjectName("queryProgress");
  queryProgress_->setRange(0, 100);
  queryProgress_->setMaximumWidth(160);
  queryProgress_->setMaximumHeight(16);
  queryProgress_->hide();
  statusBar()->addPermanentWidget(queryProgress_);
  statusBar()->setSizeGripEnabled(true);
}

QString TfrmIOZ::StatusText(int panel) const {
  return status_[panel]->text();
}

void TfrmIOZ::SetStatus(int panel, const QString& text) {
  status_[panel]->setText(text);
}

void TfrmIOZ::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (firstShown_) return;
  firstShown_ = true;
  FormShow();
}

void TfrmIOZ::FormShow() {
  ApplyWindowLayout();
  OpenTbls();
  if (splashShown_) {
    splash_->hide();
    delete splash_;
    splash_ = nullptr;
  }
  FSortActive = true;
  if (objModel_ && !objModel_->SortColumns().empty()) {
    if (prompts_.Confirm("Sorteer criteria aanwezig. Nu sorteren?")) {
      tvObjGridDataControllerSortingChanged();
    } else {
      // Clearing passes through the sort handler, so the list ends up
      // re-queried without ORDER BY part.
      objModel_->SetSortColumns({});
    }
  }
}

void TfrmIOZ::closeEvent(QCloseEvent* event) {
  // A list query paints the window while it runs; closing under it would
  // close its data sets mid-statement.
  if (QueryProgress::Running()) {
    event->ignore();
    QTimer::singleShot(100, this, &QWidget::close);
    return;
  }
  WriteSettings();
  FRegEntries.reset();
  QMainWindow::closeEvent(event);
  event->accept();
}

void TfrmIOZ::CreateDataSets() {
  Database& db = dm_.db_Karvelin();
  auto query = [&db](const char* name) { return std::make_unique<TQuery>(db, name); };
  qryObj_ = query("qryObj");
  qryObj_->SetRequestLive(true);
  qryObjFilter_ = query("qryObjFilter");
  // The search result is only read: live, it is a list of record numbers
  // instead of a copy of every matching row.
  qryObjFilter_->SetRequestLive(true);
  qryIOZ_ = query("qryIOZ");
  // Live, so the detail window's text edits and deletes reach IOZ_txt.
  qryIOZ_->SetRequestLive(true);
  qryIOZ_->SetSQL(
      "select * from IOZ_txt \nwhere UPPER(street_nr)= UPPER(:Street_nr) and UPPER(place)=UPPER( "
      ":place) order by Retrieved_on");
  qryPrice_ = query("qryPrice");
  qryPrice_->SetSQL(
      "SELECT DISTINCT IOZ_txt.Place, IOZ_txt.Street_nr, Min((IOZ_txt.Retrieved_on)) AS "
      "MinOfRetrieved_on, IOZ_txt.Price\nFROM IOZ_txt\nwhere UPPER(place)= UPPER(:place) and "
      "UPPER(street_nr)= UPPER(:street_nr)\nGROUP BY IOZ_txt.Place, IOZ_txt.Street_nr, "
      "IOZ_txt.Price\nORDER BY MinOfRetrieved_on");
  qryImg_ = query("qryImg");
  qryImg_->SetSQL("Select * from IOZ_img where IOZ_txt_id=:id");
  qryProp_ = query("qryProp");
  qryProp_->SetSQL("Select * from IOZ_prop where IOZ_txt_id=:id");
  // All pictures of all adverts of the object; it follows the object list
  // by itself while it is open (the detail window opens it).
  dsObj_ = std::make_unique<TDataSource>();
  dsObj_->SetDataSet(qryObj_.get());
  qryAllImg_ = query("qryAllImg");
  // The object's adverts are found by its place and street, as qryIOZ
  // finds them, rather than through a join with ioz_addinfo on the key:
  // the same rows (the list's objects are ioz_addinfo rows), without
  // reading every advert of the database for each object.
  qryAllImg_->SetSQL(
      "select ioz_img.id,ioz_txt_id,site,ioz_img.picture from IOZ_txt i\njoin ioz_img on "
      "ioz_txt_id = i.id\nwhere UPPER(i.street_nr)= UPPER(:Street_nr) and "
      "UPPER(i.place)=UPPER(:Place)");
  for (TParam& p : qryAllImg_->Params()) p.SetDataType(ftString);
  qryAllImg_->SetDataSource(dsObj_.get());
  // An advert goes with its pictures and property lines.
  qryIOZ_->BeforeDelete = [&db](TDataSet& advert) {
    TQuery command(db, "command");
    for (const char* sql : {"delete from IOZ_img where IOZ_txt_id=:id",
                            "delete from IOZ_prop where IOZ_txt_id=:id"}) {
      command.SetSQL(sql);
      command.ParamByName("id").SetAsLargeInt(advert.FieldByName("Id").AsLargeInt());
      command.ExecSQL();
    }
  };
  // The sites the adverts were found on.
  qrySite_ = query("qrySite");
  qrySite_->SetSQL("select distinct(site) from ioz_txt");
  qryDistSectie_ = query("qryDistSectie");
  qryDistSectie_->SetSQL("select distinct sectie from ioz_addinfo");
  qryDistPlace_ = query("qryDistPlace");
  qryDistPlace_->SetSQL("select distinct Place from ioz_addinfo order by place");
  for (TQuery* q : {qryIOZ_.get(), qryPrice_.get()})
    for (TParam& p : q->Params()) p.SetDataType(ftString);
  for (TQuery* q : {qryImg_.get(), qryProp_.get()}) q->ParamByName("id").SetDataType(ftLargeInt);

  tblIOZ_ = std::make_unique<TTable>(db, "IOZ_txt");
  tblImg_ = std::make_unique<TTable>(db, "IOZ_img");
  tbladdinfo_ = std::make_unique<TTable>(db, "ioz_addinfo");
  tblAddObj_ = std::make_unique<TTable>(db, "Add_ObjNr");
  tblAddObj_->SetIndexName("ByAddInfo");
  tblAddPrice_ = std::make_unique<TTable>(db, "Add_Price");
  tblAddPrice_->SetIndexName("ByAddInfo_id");
  // The WOZ numbers and sale rows of the row tbladdinfo stands on; a new
  // row takes its key.
  dsAddInfo_ = std::make_unique<TDataSource>();
  dsAddInfo_->SetDataSet(tbladdinfo_.get());
  tblAddObj_->SetMasterSource(dsAddInfo_.get(), "Key");
  tblAddPrice_->SetMasterSource(dsAddInfo_.get(), "Key");

  // The status panels follow the tables' counts.
  tblIOZ_->AfterOpen = [this](TDataSet& d) {
    SetStatus(1, QString("Advertenties: %1").arg(d.RecordCount()));
  };
  tblImg_->AfterOpen = [this](TDataSet& d) {
    SetStatus(2, QString("Foto's: %1").arg(d.RecordCount()));
  };
  tbladdinfo_->AfterOpen = [this](TDataSet& d) {
    SetStatus(0, QString("Objecten: %1").arg(d.RecordCount()));
  };
  qryObj_->AfterOpen = [this](TDataSet&) { UpdateCounts(); };
  qryObj_->AddDataChangeListener(this, [this](TDataSet&) {
    if (objModel_ && objModel_->Source().Fetching()) return;
    SyncGridToDataSet();
    if (postingCell_) {
      // An edit of "Object Nr" or "Verkocht" leaves the object's place and
      // street, and so its adverts, prices and pictures, as they were: only
      // what depends on the edited values follows.
      tvObjGridFocusedRecordChanged();
      return;
    }
    dsObjDataChange();
  });

  objModel_ = std::make_unique<DataSetModel>(*qryObj_, ObjectColumns());
  objModel_->onEdit = [this](int row, int column, const QVariant& value) {
    // The grid is closing its cell editor around this call: an error box
    // opened here would run an event loop that deletes the editor under it.
    try {
      return SaveObjectCell(row, column, value);
    } catch (const std::exception& e) {
      QString text = ErrorText(e);
      QTimer::singleShot(0, this, [text] { KarvelinApplication::showError(text); });
      return false;
    }
  };
  connect(objModel_.get(), &DataSetModel::sortingChanged, this,
          &TfrmIOZ::tvObjGridDataControllerSortingChanged);
  priceModel_ = std::make_unique<DataSetModel>(*qryPrice_, PriceColumns());
  // The prices come oldest first ("ORDER BY MinOfRetrieved_on").
  priceModel_->SetSortColumns({{1, false}});
  // Whoever reopens the prices (the panes, a report), the table follows.
  qryPrice_->AfterOpen = qryPrice_->AfterClose = [this](TDataSet&) {
    if (priceModel_) priceModel_->Reload();
  };
  advModel_ = std::make_unique<DataSetModel>(*qryIOZ_, AdvertColumns());
  // The adverts come oldest first ("order by Retrieved_on"); the header
  // says so.
  advModel_->SetSortColumns({{1, false}});
}

void TfrmIOZ::OpenTbls() {
  // The report engine's texts, from the language file in the working
  // directory, else the one the program ships; the built-in Dutch texts
  // when there is none.
  if (!reports::LoadLanguageFile("dutch.frc"))
    reports::LoadLanguageFile(PathToQt(platform::SpecialFolders::ProgramDataFile("dutch.frc")));
  for (;;) {
    try {
      if (!qryObj_) {
        CreateDataSets();
        tvObjGrid_->setModel(objModel_.get());
        tvDetGrid_->setModel(advModel_.get());
        tvPriceGrid_->setModel(priceModel_.get());
        ApplyColumnWidths(tvObjGrid_, objModel_->Columns());
        ApplyColumnWidths(tvDetGrid_, advModel_->Columns());
        if (keptGrids_) {
          // New data sets over the same columns (another database): the
          // grids keep the layout and sort the person sees.
          tvObjGrid_->horizontalHeader()->restoreState(keptGrids_->objHeader);
          tvDetGrid_->horizontalHeader()->restoreState(keptGrids_->detHeader);
          tvPriceGrid_->horizontalHeader()->restoreState(keptGrids_->priceHeader);
          bool sortActive = FSortActive;
          FSortActive = false;
          objModel_->SetSortColumns(keptGrids_->objSort);
          FSortActive = sortActive;
          keptGrids_.reset();
        } else {
          ApplyStoredGridLayouts();
        }
        MarkFilteredColumns();
        connect(tvObjGrid_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                [this](const QModelIndex& current) { GridCurrentRowChanged(current.row()); });
      }
      qryObj_->SetSQL(kObjectBaseStatement);
      tblIOZ_->Open();
      tblImg_->Open();
      tbladdinfo_->Open();
      tblAddObj_->Open();
      tblAddPrice_->Open();
      SetStatus(3, "Filter: Niet actief");
      // The list opens as the window shows it: at the first start that is
      // the base statement (no filter pressed, the stored sort not yet
      // confirmed); after a switch of database the filter and sort the
      // panel and grid show go on applying.
      RequeryObjects();
      break;
    } catch (const std::exception& e) {
      CloseTbls();
      prompts_.ShowMessage("Nog geen database geselecteerd!");
      QString folder = ChooseDatabaseFolder();
      if (folder.isEmpty()) break;
      try {
        SwitchToFolder(folder);
      } catch (const std::exception& switchError) {
        // The chosen folder cannot be opened either: say why and ask again.
        KarvelinApplication::showError(ErrorText(switchError));
      }
    }
  }
  if (tblIOZ_ && tblIOZ_->Active() && tblIOZ_->OpenedReadOnly()) ReadOnlyMode = true;
  // A local database is named by its folder, a server's by its own text.
  const std::string location = dm_.ActiveDBName();
  SetStatus(4, location.rfind("Lokaal: ", 0) == 0 ? PathToQt(location) : ToQt(location));
  if (qryObj_) tvObjGridFocusedRecordChanged();
}

void TfrmIOZ::CloseTbls() {
  if (qryObjFilter_) qryObjFilter_->Close();
  for (TDataSet* d : std::initializer_list<TDataSet*>{
           qryImg_.get(), qryProp_.get(), qryAllImg_.get(), qryIOZ_.get(), qryObj_.get(),
           qryPrice_.get(), qrySite_.get(), tblIOZ_.get(), tblImg_.get(), tbladdinfo_.get(),
           tblAddObj_.get(), tblAddPrice_.get()})
    if (d) d->Close();
  if (objModel_) objModel_->Reload();
  if (advModel_) advModel_->Reload();
  if (priceModel_) priceModel_->Reload();
}

QString TfrmIOZ::ChooseDatabaseFolder() {
  if (dm_.WorkingDir().empty()) dm_.SetWorkingDir(platform::SpecialFolders::ProgramFolder());
  if (chooseFolder) return chooseFolder();
  DatabaseFolderDialog dialog(this, PathToQt(dm_.WorkingDir()));
  dialog.exec();
  return dialog.ChosenFolder();
}

void TfrmIOZ::ResetDataSets() {
  // The panes must not follow a list that is going away.
  if (qryObj_) qryObj_->RemoveDataChangeListeners(this);
  CloseTbls();
  if (objModel_ && !keptGrids_)
    keptGrids_ = KeptGridLayouts{
        tvObjGrid_->horizontalHeader()->saveState(), tvDetGrid_->horizontalHeader()->saveState(),
        tvPriceGrid_->horizontalHeader()->saveState(), objModel_->SortColumns()};
  // The datasets belong to the old session; new ones open on the new one.
  tvObjGrid_->setModel(nullptr);
  tvDetGrid_->setModel(nullptr);
  tvPriceGrid_->setModel(nullptr);
  objModel_.reset();
  advModel_.reset();
  priceModel_.reset();
  for (auto* q : {&qryObj_, &qryObjFilter_, &qryIOZ_, &qryPrice_, &qryImg_, &qryProp_, &qryAllImg_,
                  &qrySite_, &qryDistSectie_, &qryDistPlace_})
    q->reset();
  for (auto* t : {&tblAddObj_, &tblAddPrice_, &tblIOZ_, &tblImg_, &tbladdinfo_}) t->reset();
  dsObj_.reset();
  dsAddInfo_.reset();
}

void TfrmIOZ::SwitchToFolder(const QString& folder) {
  // The data module closes its session, and our data sets with it
  // (OnSessionClosing), and connects to the new folder.
  dm_.SetWorkingDir(PathFromQt(folder));
  dm_.SwitchDB(false, "");
}

void TfrmIOZ::mnuInClick() {
  QString folder = ChooseDatabaseFolder();
  if (!folder.isEmpty()) OpenLocalFolder(folder);
}

void TfrmIOZ::OpenLocalFolder(const QString& folder) {
  SwitchToFolder(folder);
  OpenTbls();
}

void TfrmIOZ::ConnectServerClick() {
  struct Choice {
    bool byServer;
    std::string db, server, ip;
    bool operator==(const Choice&) const = default;
  };
  auto choice = [this] {
    return Choice{dm_.ByServer(), dm_.DBName(), dm_.DBServer(), dm_.DB_IP()};
  };
  const Choice before = choice();
  // The data module asks for the server and its database and tells a
  // failure itself; cancelled or failed, nothing changed and the window
  // stays on its database.
  dm_.ConnectToServer();
  if (choice() == before) return;
  try {
    // Closes the session, and the window's data sets with it
    // (OnSessionClosing), and connects to the server's database.
    dm_.SwitchDataBase();
  } catch (const std::exception& e) {
    KarvelinApplication::showError(ErrorText(e));
  }
  OpenTbls();
}

void TfrmIOZ::HelpKarvelin1Click() {
  QString help = PathToQt(platform::SpecialFolders::ProgramDataFile("kv_viewer.html"));
  if (!QFileInfo::exists(help) || !QDesktopServices::openUrl(QUrl::fromLocalFile(help)))
    prompts_.ShowMessage(FromQt(QString("Het help bestand %1 kan niet worden geopend.").arg(help)));
}

void TfrmIOZ::ShowMessageLater(const std::string& text) {
  QTimer::singleShot(0, this, [this, text] { prompts_.ShowMessage(text); });
}

void TfrmIOZ::VisitHomepage1Click() {
  // The address comes from the settings file: any other scheme (file:,
  // a program's own handler) would open something other than a web site.
  const QString scheme = webSite.scheme().toLower();
  if (!webSite.isValid() || (scheme != "http" && scheme != "https")) {
    prompts_.ShowMessage(FromQt(QString("Het webadres %1 wordt niet geopend: alleen http- en "
                                        "https-adressen zijn toegestaan.")
                                    .arg(webSite.toString())));
    return;
  }
  QDesktopServices::openUrl(webSite);
}

void TfrmIOZ::dxBarBtnVersionClick() {
  std::optional<QByteArray> published;
  {
    BusyCursor busy;
    published = FetchPublishedVersion(versionServer);
  }
  prompts_.ShowMessage(
      FromQt(VersionCheckMessage(platform::ProgramVersion::Current().Number(), published)));
}

void TfrmIOZ::btnFixWozClick() {
  TfrmFixWoz dialog(dm_.Fixwoz(), this);
  dialog.exec();
  // A repair may have added or completed objects.
  if (qryObj_) RequeryObjects();
}

void TfrmIOZ::btnDBRepairClick() {
  if (!prompts_.Confirm("Alle tabellen optimaliseren en repareren? Dit kan lang duren.")) return;
  // Repairing needs the tables to itself: the window lets go of them.
  ResetDataSets();
  TfrmProgress progress("Optimaliseren & Repareren", this);
  progress.show();
  dm_.OnMessage = [&progress](const std::string& text) { progress.AddText(ToQt(text)); };
  bool ok = false;
  try {
    ok = dm_.DBRepair();
  } catch (...) {
    dm_.OnMessage = nullptr;
    OpenTbls();
    throw;
  }
  dm_.OnMessage = nullptr;
  progress.close();
  OpenTbls();
  if (ok) prompts_.ShowMessage("Optimaliseren en repareren is klaar.");
}

void TfrmIOZ::AboutKarvelin1Click() {
  TAboutWOZBox box(this);
  box.exec();
}

}  // namespace kv::app
