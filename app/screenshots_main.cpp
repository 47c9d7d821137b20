// karvelin-screenshots: drives the main window on a database and saves
// pictures of it, for looking at the program without sitting at it.
//
//   karvelin-screenshots DATABASE_FOLDER OUTPUT_FOLDER
//
// Writes main-unfiltered.png, main-filtered.png, main-sorted-search.png,
// picture-window.png, detail-advertenties.png, detail-extra-nummers.png,
// detail-verkoop.png, picture-window-from-detail.png, consistency-dialog.png,
// settings-dialog.png, export-dialog.png, export-progress.png,
// column-filter.png (the "Plaats" filter with two conditions), filter-bar.png
// (the list under a column filter), autohide-panel.png (a panel pinned
// away and slid out from its tab) and
// crash-report.png (of the viewer beside it, run to crash), and of the
// reports: report-object-preview.png, report-adres-preview.png,
// report-object.pdf with its first page as report-object-page1.png
// (pdftoppm), and report-designer.png. Settings
// are read from
// and written to the current user's registry file, so run it with its own
// XDG_CONFIG_HOME.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDialog>
#include <QDir>
#include <QDockWidget>
#include <QEventLoop>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <cstdio>

#include "app/auto_hide_docks.h"
#include "app/column_filter_dialog.h"
#include "app/consistency_dialog.h"
#include "app/crash_report_dialog.h"
#include "app/dataset_model.h"
#include "app/filter_bar.h"
#include "app/filter_date_edit.h"
#include "app/filter_panel.h"
#include "app/grid_texts.h"
#include "app/karvelin_application.h"
#include "app/main_window.h"
#include "app/photo_pane.h"
#include "app/ribbon.h"
#include "app/settings_dialog.h"
#include "app/theme.h"
#include "app/window_prompts.h"
#include "data/tdm_karvelin.h"
#include "platform/crash_reports.h"
#include "reports/designer_window.h"
#include "reports/preview_window.h"
#include "storage/dataset/query.h"
#include "storage/dataset/table.h"
#include "storage/format/date_time.h"
#include "views/export_dialog.h"
#include "views/export_progress.h"
#include "views/object_detail_window.h"

namespace {

void Settle() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

bool Save(QWidget* w, const QDir& out, const char* name) {
  Settle();
  QString path = out.filePath(name);
  if (!w->grab().save(path)) {
    std::fprintf(stderr, "karvelin-screenshots: cannot write %s\n", qPrintable(path));
    return false;
  }
  std::printf("%s\n", qPrintable(path));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: karvelin-screenshots DATABASE_FOLDER OUTPUT_FOLDER\n");
    return 2;
  }
  kv::app::InstallDutchGridTexts();
  kv::app::KarvelinApplication app(argc, argv);
  QApplication::setApplicationName("Karvelin! Database Viewer");
  kv::app::ApplyBlueTheme(app);
  QDir out(QString::fromLocal8Bit(argv[2]));
  out.mkpath(".");

  kv::app::ScriptedPrompts prompts;
  prompts.answer = false;
  kv::data::TdmKarvelin dm(prompts);
  dm.SetWorkingDir(argv[1]);
  kv::app::TfrmIOZ window(dm, prompts);
  window.resize(1180, 800);
  window.show();
  Settle();
  bool ok = true;

  // An object with a photo and several prices, so every pane shows data.
  kv::app::DataSetModel* model = window.ObjectModel();
  for (int row = 0; model && row < std::min(model->rowCount(), 400); ++row) {
    window.FocusObjectRow(row);
    if (window.Photo()->HasPicture() && window.AdvertGrid()->model()->rowCount() >= 3) break;
  }
  ok &= Save(&window, out, "main-unfiltered.png");

  // The detail window of the same object on each of its pages, and the
  // picture window opened from its pictures. Both are modal: they are taken
  // and closed from inside their own loops.
  QTimer::singleShot(200, [&] {
    auto* detail = qobject_cast<kv::views::TfrmWozDet*>(QApplication::activeModalWidget());
    if (!detail) return;
    detail->cxPage->setCurrentIndex(2);  // "Kenmerken": the property lines
    ok &= Save(detail, out, "detail-advertenties.png");
    detail->cxPage->setCurrentIndex(1);  // "Foto's"
    detail->cxPageDet->setCurrentIndex(1);
    ok &= Save(detail, out, "detail-extra-nummers.png");
    detail->cxPageDet->setCurrentIndex(2);
    ok &= Save(detail, out, "detail-verkoop.png");
    detail->cxPageDet->setCurrentIndex(0);
    QTimer::singleShot(200, [&] {
      if (auto* picture = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        ok &= Save(picture, out, "picture-window-from-detail.png");
        picture->accept();
      }
    });
    detail->OpenPicture(0);
    detail->accept();
  });
  // An object with pictures, several adverts, extra numbers and sale rows,
  // so every page shows data.
  const kv::views::DetailDataSets sets = window.DetailData();
  for (int row = 0; model && row < std::min(model->rowCount(), 400); ++row) {
    window.FocusObjectRow(row);
    if (!window.Photo()->HasPicture() || window.AdvertGrid()->model()->rowCount() < 2) continue;
    window.GetMasterDetails(false);
    if (!sets.tblAddObj->IsEmpty() && !sets.tblAddPrice->IsEmpty()) break;
  }
  window.GetMasterDetails(false);
  window.ShowObjectDetail(1);

  kv::app::FilterPanel* filter = window.Filter();
  filter->edtPlaceFrom->setText("a");
  filter->edtPlaceTill->setText("b");
  filter->cxDateFrom->Clear();
  filter->cxDateTill->Clear();
  filter->cxDateLFrom->Clear();
  filter->cxDateLTill->Clear();
  filter->cxDateCFrom->Clear();
  filter->cxDateCTill->Clear();
  // A statement the engine refuses is shown by the general error handler
  // in the program; here it is printed and the pictures go on.
  kv::app::KarvelinApplication::showError = [](const QString& text) {
    std::fprintf(stderr, "karvelin-screenshots: %s\n", qPrintable(text));
  };
  try {
    filter->btnFilter->click();
  } catch (const std::exception& e) {
    kv::app::KarvelinApplication::showError(kv::app::ErrorText(e));
  }
  Settle();
  window.FocusObjectRow(2);
  ok &= Save(&window, out, "main-filtered.png");

  try {
    if (model) model->SetSortColumns({{2, false}, {5, true}});
    window.FindEdit()->setText("straat 1");
    window.FindButton()->click();
  } catch (const std::exception& e) {
    kv::app::KarvelinApplication::showError(kv::app::ErrorText(e));
  }
  ok &= Save(&window, out, "main-sorted-search.png");

  // The current photo at full size: the window is modal, so it is taken
  // and closed from inside its own loop.
  QTimer::singleShot(200, [&] {
    if (auto* picture = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
      ok &= Save(picture, out, "picture-window.png");
      picture->accept();
    }
  });
  window.ShowPictureWindow();

  kv::app::TfrmFixWoz fixWoz(dm.Fixwoz(), &window);
  fixWoz.show();
  try {
    fixWoz.btnStart->click();
  } catch (const std::exception& e) {
    kv::app::KarvelinApplication::showError(kv::app::ErrorText(e));
  }
  ok &= Save(&fixWoz, out, "consistency-dialog.png");
  fixWoz.close();

  kv::app::TfrmColor settings(window.FilterOption(), &window);
  settings.show();
  ok &= Save(&settings, out, "settings-dialog.png");
  settings.close();

  // The export dialog as "Export gegevens" shows it, with pictures chosen
  // so the naming list is in use, and the progress window of an export
  // part way.
  kv::views::TfrmIOZExport* exportDialog = window.ExportDialog();
  const int objects = window.ObjectQuery() && window.ObjectQuery()->Active()
                          ? int(window.ObjectQuery()->RecordCount())
                          : 0;
  exportDialog->SetObjectCount(objects);
  exportDialog->chkImg->setChecked(true);
  exportDialog->chkTxt->setChecked(true);
  exportDialog->show();
  ok &= Save(exportDialog, out, "export-dialog.png");
  exportDialog->hide();
  kv::views::TfrmExportProgress progress(&window);
  progress.show();
  progress.Progress(objects * 2 / 5, objects);
  ok &= Save(&progress, out, "export-progress.png");
  progress.hide();

  // The column filter of "Plaats" with two conditions, and the list under
  // it with the filter bar; the filter is cleared again afterwards.
  try {
    using Kind = kv::app::ColumnFilterChoice::Kind;
    auto placeFilter = window.NewColumnFilterDialog(2);
    placeFilter->Row(0).value->setEditText("Amsterdam");
    const auto& second = placeFilter->AddCondition({Kind::kContains, "dam"});
    second.op->setCurrentIndex(second.op->findData(int(Kind::kContains)));
    placeFilter->show();
    ok &= Save(placeFilter.get(), out, "column-filter.png");
    window.SetColumnFilter("Place", placeFilter->Choices());
    placeFilter->hide();
    kv::app::ColumnFilterChoice since{Kind::kGreater, ""};
    since.fromDay = kv::DayNumber(2020, 1, 1);
    window.SetColumnFilter("First_Retrieved", {since});
    window.FocusObjectRow(0);
    ok &= Save(&window, out, "filter-bar.png");
    window.GridFilterBar()->ClearButton()->click();
  } catch (const std::exception& e) {
    kv::app::KarvelinApplication::showError(kv::app::ErrorText(e));
  }

  // "Prijsontwikkeling" pinned away to its side and slid out over the
  // other panels from its tab, then docked again.
  {
    kv::app::AutoHideDocks* docks = window.DockAutoHide();
    QDockWidget* price = window.Dock(2);
    docks->SetAutoHide(price, true);
    docks->SlideOut(price);
    QEventLoop slide;
    QTimer::singleShot(400, &slide, &QEventLoop::quit);
    slide.exec();
    ok &= Save(&window, out, "autohide-panel.png");
    docks->SetAutoHide(price, false);
  }

  // The dialog of the next start after a crash: the viewer beside this
  // program is run on the database to die, its reports in a folder of
  // their own.
  QTemporaryDir state;
  QProcess viewer;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("XDG_STATE_HOME", state.path());
  viewer.setProcessEnvironment(environment);
  viewer.start(QCoreApplication::applicationDirPath() + "/karvelin-viewer",
               {"--crash-test", QString::fromLocal8Bit(argv[1])});
  viewer.waitForFinished(60000);
  kv::platform::CrashReports reports(state.path().toStdString() + "/karvelin-viewer/");
  if (std::optional<kv::platform::CrashReport> report = reports.TakeNewest()) {
    kv::app::CrashReportDialog crash(*report, 0, reports.Folder(), &window);
    crash.show();
    ok &= Save(&crash, out, "crash-report.png");
    crash.close();
  } else {
    std::fprintf(stderr, "karvelin-screenshots: the viewer left no crash report\n");
    ok = false;
  }

  // The reports: the object report's preview over the list and its PDF,
  // with the first page as a picture; the address report's preview of an
  // object with adverts and photos.
  const char* previewName = "report-object-preview.png";
  window.onReportPreview = [&](kv::reports::TfrxPreviewForm& preview) {
    preview.resize(1100, 820);
    preview.show();
    Settle();
    preview.ZoomToWidth();
    ok &= Save(&preview, out, previewName);
  };
  window.RunFRPrtDesigner("Object", "Preview");
  const QString pdf = out.filePath("report-object.pdf");
  window.chooseReportFile = [&](kv::reports::ExportFilter) { return pdf; };
  window.RunFRPrtDesigner("Object", "Export", kv::reports::ExportFilter::kPdf);
  if (QProcess::execute("pdftoppm", {"-png", "-r", "90", "-f", "1", "-l", "1", "-singlefile", pdf,
                                     out.filePath("report-object-page1")}) != 0) {
    std::fprintf(stderr, "karvelin-screenshots: pdftoppm failed on %s\n", qPrintable(pdf));
    ok = false;
  }
  // The designer on the object report, with the place column selected.
  window.onReportDesigner = [&](kv::reports::TfrxDesignerForm& designer) {
    designer.resize(1380, 900);
    designer.show();
    designer.Select({2, 1});
    ok &= Save(&designer, out, "report-designer.png");
  };
  window.RunFRPrtDesigner("Object", "Design");
  for (int row = 0; model && row < std::min(model->rowCount(), 400); ++row) {
    window.FocusObjectRow(row);
    if (window.Photo()->HasPicture() && window.AdvertGrid()->model()->rowCount() >= 2) break;
  }
  window.GetMasterDetails(false);
  previewName = "report-adres-preview.png";
  window.RunFRPrtDesigner("Adres", "Preview");
  for (const QString& message : prompts.messages)
    std::fprintf(stderr, "karvelin-screenshots: %s\n", qPrintable(message));

  window.close();
  return ok ? 0 : 1;
}
