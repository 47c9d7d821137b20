// "Export gegevens": the object list, as filtered, to a CSV or XML file with
// the adverts' property lines and pictures.
#include <QFileDialog>

#include "app/busy_cursor.h"
#include "app/core/price_calc.h"
#include "app/filter_date_edit.h"
#include "app/filter_panel.h"
#include "app/main_window.h"
#include "app/object_grid_view.h"
#include "app/qt_text.h"
#include "data/prompts.h"
#include "data/tdm_karvelin.h"
#include "storage/dataset/query.h"
#include "storage/format/date_time.h"
#include "views/export/data_export.h"
#include "views/export/export_source.h"
#include "views/export_dialog.h"
#include "views/export_progress.h"

namespace kv::app {

namespace {

// A date edit as the export compares it: its day, 0 when empty.
int32_t Day(const FilterDateEdit* edit) {
  const QDate d = edit->Value();
  return d.isValid() ? DayNumber(d.year(), d.month(), d.day()) : 0;
}

QString ChooseFile(QWidget* parent, int filterIndex) {
  QFileDialog dialog(parent);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  const QStringList filters{"csv (*.csv)", "xml (*.xml)"};
  dialog.setNameFilters(filters);
  dialog.selectNameFilter(filters.value(filterIndex - 1, filters[0]));
  // A name typed without an extension gets csv, or the extension of the
  // file type chosen in the dialog, as the system's save dialog does.
  dialog.setDefaultSuffix("csv");
  QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                   [&dialog](const QString& filter) {
                     dialog.setDefaultSuffix(filter.startsWith("xml") ? "xml" : "csv");
                   });
  if (filterIndex == 2) dialog.setDefaultSuffix("xml");
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first();
}

// FExportActive for as long as the export runs, also when it fails.
class ExportActive {
 public:
  explicit ExportActive(bool& flag) : flag_(flag) { flag_ = true; }
  ~ExportActive() { flag_ = false; }
  ExportActive(const ExportActive&) = delete;
  ExportActive& operator=(const ExportActive&) = delete;

 private:
  bool& flag_;
};

}  // namespace

void TfrmIOZ::btnExportClick() {
  // A value typed in the grid belongs to the object it was typed for.
  static_cast<ObjectGridView*>(tvObjGrid_)->CommitPendingEdit();
  const bool listOpen = qryObj_ && qryObj_->Active();
  FfrmIOZExport->SetObjectCount(listOpen ? int(qryObj_->RecordCount()) : 0);
  if (FfrmIOZExport->exec() != QDialog::Accepted) return;
  views::TExportSettings settings = FfrmIOZExport->Settings();
  const int filterIndex = int(settings.format) + 1;
  const QString file =
      chooseExportFile ? chooseExportFile(filterIndex) : ChooseFile(this, filterIndex);
  if (file.isEmpty() || !listOpen) return;
  settings.firstFound = views::ExportDateRange::FromDays(Day(filterPanel_->cxDateFrom),
                                                         Day(filterPanel_->cxDateTill));
  settings.changed = views::ExportDateRange::FromDays(Day(filterPanel_->cxDateCFrom),
                                                      Day(filterPanel_->cxDateCTill));

  views::TExportResult result;
  {
    BusyCursor busy;
    ExportActive active(FExportActive);
    // The export reads the list's objects on queries of its own, so the
    // panes and grids stay as they are until it is done.
    views::TExportQueries source(dm_.db_Karvelin(), *qryObj_, prijs);
    views::TDataExport run(source, settings);
    views::TfrmExportProgress progress(this);
    run.onProgress = [&progress](int done, int total) { return progress.Progress(done, total); };
    result = run.Run(PathFromQt(file));
  }
  if (result.cancelled) return;
  if (!result.pictureProblem.empty()) {
    prompts_.ShowMessage("Foto export probleem: " + Utf8ToWin1252(result.pictureProblem));
    return;
  }
  prompts_.ShowMessage(settings.format == views::ExportFormat::kCsv
                           ? views::CsvSummary(result.counts)
                           : views::XmlSummary(result.counts));
}

}  // namespace kv::app
