// Printing: the report engine with the window's data sets as its links,
// the templates next to the program, and RunFRPrtDesigner, which loads a
// template and designs, prints, previews or exports it.
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QTableView>

#include "app/busy_cursor.h"
#include "app/main_window.h"
#include "app/object_grid_view.h"
#include "app/qt_text.h"
#include "app/report_data_link.h"
#include "data/prompts.h"
#include "platform/special_folders.h"
#include "reports/designer_window.h"
#include "reports/preview_window.h"
#include "reports/report_engine.h"
#include "reports/report_error.h"
#include "reports/report_printer.h"
#include "storage/dataset/query.h"
#include "storage/dataset/table.h"

namespace kv::app {

namespace {

void ReopenWith(TQuery& q, const std::function<void()>& setParams) {
  q.DisableControls();
  try {
    q.Close();
    setParams();
    q.Open();
  } catch (...) {
    q.EnableControls();
    throw;
  }
  q.EnableControls();
}

std::string Text(TDataSet* ds, const char* field) {
  if (!ds || !ds->Active() || ds->IsEmpty() || ds->Eof()) return {};
  TField* f = ds->FindField(field);
  return f ? f->AsString() : std::string();
}

int64_t Id(TDataSet* ds) {
  if (!ds || !ds->Active() || ds->IsEmpty() || ds->Eof()) return 0;
  TField* f = ds->FindField("Id");
  return f && !f->IsNull() ? f->AsLargeInt() : 0;
}

}  // namespace

void TfrmIOZ::CreateReport() {
  frxReport_ = std::make_unique<reports::ReportEngine>();
  printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
  auto link = [this](const char* name, auto dataSet, bool currentRowOnly = false) {
    reportLinks_.push_back(std::make_unique<DataSetLink>(
        name, [dataSet] { return static_cast<TDataSet*>(dataSet->get()); }, currentRowOnly));
    frxReport_->AddDataLink(reportLinks_.back().get());
    return reportLinks_.back().get();
  };
  link("frxqryobj", &qryObj_);
  // The price rows and adverts belong to the object list's current row; a
  // report that walks the list reads them again for each object it
  // reaches. The pictures follow the current advert in the same way.
  DataSetLink* price = link("frxqryprice", &qryPrice_);
  price->beforeFirst = [this] {
    const std::string key = Text(qryObj_.get(), "Key");
    if (key == reportPriceKey_) return;
    ReopenWith(*qryPrice_, [&] {
      qryPrice_->ParamByName("place").SetAsString(Text(qryObj_.get(), "Place"));
      qryPrice_->ParamByName("street_nr").SetAsString(Text(qryObj_.get(), "Street_nr"));
    });
    reportPriceKey_ = key;
  };
  DataSetLink* adverts = link("frxqryioz", &qryIOZ_);
  adverts->beforeFirst = [this] {
    const std::string key = Text(qryObj_.get(), "Key");
    if (key == reportAdvertKey_) return;
    ReopenWith(*qryIOZ_, [&] {
      qryIOZ_->ParamByName("place").SetAsString(Text(qryObj_.get(), "Place"));
      qryIOZ_->ParamByName("Street_nr").SetAsString(Text(qryObj_.get(), "Street_nr"));
    });
    reportAdvertKey_ = key;
  };
  DataSetLink* pictures = link("frxqryimg", &qryImg_);
  pictures->beforeFirst = [this] {
    const int64_t id = Id(qryIOZ_.get());
    if (id == reportPictureAdvert_) return;
    ReopenWith(*qryImg_, [&] { qryImg_->ParamByName("id").SetAsLargeInt(id); });
    reportPictureAdvert_ = id;
  };
  // Once the adverts are back on the user's advert, so are its pictures,
  // at the picture shown.
  pictures->afterReport = [this] {
    const int64_t id = Id(qryIOZ_.get());
    if (id == reportPictureAdvert_ || !qryImg_) return;
    ReopenWith(*qryImg_, [&] { qryImg_->ParamByName("id").SetAsLargeInt(id); });
    if (ImgPos >= 1 && uint32_t(ImgPos) <= qryImg_->RecordCount()) qryImg_->SetRecNo(ImgPos);
  };
  link("frxqryaddinfo", &tbladdinfo_, true);
  link("frxAddObj", &tblAddObj_);
  link("frxAddPrice", &tblAddPrice_);
}

void TfrmIOZ::RunFRPrtDesigner(const std::string& report, const std::string& action) {
  RunFRPrtDesigner(report, action, std::nullopt);
}

void TfrmIOZ::RunFRPrtDesigner(const std::string& report, const std::string& action,
                               std::optional<reports::ExportFilter> exportFilter) {
  static_cast<ObjectGridView*>(tvObjGrid_)->CommitPendingEdit();
  // 1. An object in the detail data sets: the first row when none is
  // focused.
  if (qryObj_ && qryObj_->Active() && !qryObj_->IsEmpty() && !tvObjGrid_->currentIndex().isValid())
    FocusObjectRow(0);
  // 2. The earlier template goes.
  frxReport_->Clear();
  // 3. and 4. The template next to the program unless the settings name
  // another.
  QString file = PathToQt(platform::SpecialFolders::ProgramDataFile(report + ".fr3"));
  const QString objOverride = PathToQt(prtTemplateObj).trimmed();
  const QString adrOverride = PathToQt(prtTemplateAdr).trimmed();
  if (report == "Object" && !objOverride.isEmpty()) file = objOverride;
  if (report == "Adres" && !adrOverride.isEmpty()) file = adrOverride;
  try {
    // 5.
    if (!file.trimmed().isEmpty()) frxReport_->LoadFromFile(file);
    // 6.
    if (action == "Design") {
      DesignReport();
    } else if (action == "Print") {
      PrepareReport();
      PrintReport();
    } else if (action == "Preview") {
      PrepareReport();
      ShowReportPreview();
    } else if (action == "Export") {
      PrepareReport();
      if (exportFilter) ExportReport(*exportFilter);
    }
  } catch (const reports::ReportError& e) {
    prompts_.ShowMessage(FromQt(e.Message()));
  }
}

// The designer edits its own copy of the template and saves it to the
// file itself; the next run reads the file anew.
void TfrmIOZ::DesignReport() {
  reports::TfrxDesignerForm designer(
      frxReport_->HasTemplate() ? frxReport_->Template() : reports::ReportTemplate{},
      frxReport_->FileName(), frxReport_->DataLinks(), this);
  if (onReportDesigner) {
    onReportDesigner(designer);
    return;
  }
  designer.exec();
}

void TfrmIOZ::PrepareReport() {
  BusyCursor busy;
  // The details hold the rows of the current object and advert; the links
  // read them anew only for another one.
  reportPriceKey_ = reportAdvertKey_ = qryObj_ ? Text(qryObj_.get(), "Key") : std::string();
  reportPictureAdvert_ = Id(qryIOZ_.get());
  frxReport_->PrepareReport();
}

void TfrmIOZ::PrintReport() {
  if (choosePrinter ? !choosePrinter(*printer_)
                    : QPrintDialog(printer_.get(), this).exec() != QDialog::Accepted)
    return;
  BusyCursor busy;
  reports::PrintPages(frxReport_->Pages(), *printer_);
}

void TfrmIOZ::ShowReportPreview() {
  reports::TfrxPreviewForm preview(frxReport_->Pages(), this);
  preview.setWindowTitle("Voorbeeld - " + QFileInfo(frxReport_->FileName()).completeBaseName());
  auto guarded = [this](const std::function<void()>& f) {
    try {
      f();
    } catch (const reports::ReportError& e) {
      prompts_.ShowMessage(FromQt(e.Message()));
    }
  };
  preview.onPrint = [this, guarded] { guarded([this] { PrintReport(); }); };
  preview.onExport = [this, guarded](reports::ExportFilter f) {
    guarded([this, f] { ExportReport(f); });
  };
  preview.onPageSetup = [this, &preview] { QPageSetupDialog(printer_.get(), &preview).exec(); };
  if (onReportPreview) {
    onReportPreview(preview);
    return;
  }
  preview.exec();
}

void TfrmIOZ::ExportReport(reports::ExportFilter filter) {
  QString file = chooseReportFile
                     ? chooseReportFile(filter)
                     : QFileDialog::getSaveFileName(this, "Exporteren", QString(),
                                                    reports::ExportDialogFilter(filter), nullptr,
                                                    QFileDialog::DontConfirmOverwrite);
  if (file.isEmpty()) return;
  if (QFileInfo(file).suffix().isEmpty()) file += "." + reports::ExportSuffix(filter);
  reports::ExportOptions options;
  options.title = QFileInfo(frxReport_->FileName()).completeBaseName();
  // The text export shows its progress and can be cancelled; the others
  // are quick enough without.
  std::unique_ptr<QProgressDialog> progress;
  if (filter == reports::ExportFilter::kText) {
    progress = std::make_unique<QProgressDialog>("Exporteren...", "Annuleren", 0,
                                                 int(frxReport_->Pages().size()), this);
    progress->setWindowModality(Qt::WindowModal);
    progress->setMinimumDuration(500);
    options.progress = [&progress](int page, int) {
      progress->setValue(page - 1);
      return !progress->wasCanceled();
    };
  }
  BusyCursor busy;
  reports::ExportReport(filter, frxReport_->Pages(), file, options);
}

}  // namespace kv::app
