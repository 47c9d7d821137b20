// Printing from the main window over a small demo database: the object
// report exported to PDF and text holds every object of the list, the grid
// stays on the user's row, the address report holds the current object's
// adverts, the preview shows the pages, the designer opens on the template
// and saves it, a cancelled file choice writes nothing, the template name
// rules and a lower-case action that only loads.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolBar>
#include <QtTest>
#include <memory>

#include "app/main_window.h"
#include "app/qt_text.h"
#include "app/window_prompts.h"
#include "data/database_settings.h"
#include "data/tdm_karvelin.h"
#include "reports/designer_properties.h"
#include "reports/designer_window.h"
#include "reports/preview_window.h"
#include "reports/report_engine.h"
#include "storage/dataset/query.h"
#include "storage/engine/database.h"
#include "storage/engine/session.h"
#include "tests/app/gui/window_test_database.h"

using namespace kv;
using namespace kv::app;
using kv::reports::ExportFilter;

namespace {

QString RunTool(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(60000) || p.exitCode() != 0) return "failed: " + program;
  return QString::fromUtf8(p.readAllStandardOutput());
}

// The object list's places and streets, read from the window's own query.
QStringList ListValues(TQuery& q, const char* field) {
  QStringList out;
  const uint32_t at = q.RecNo();
  for (q.First(); !q.Eof(); q.Next()) out << ToQt(q.FieldByName(field).AsString());
  q.SetRecNo(at);
  return out;
}

}  // namespace

class ReportTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir settings_, data_, out_;
  ScriptedPrompts prompts_;
  std::unique_ptr<data::TdmKarvelin> dm_;

  std::unique_ptr<TfrmIOZ> NewWindow() {
    auto w = std::make_unique<TfrmIOZ>(*dm_, prompts_);
    w->show();
    QApplication::processEvents();
    return w;
  }

 private slots:
  void initTestCase() {
    QVERIFY(settings_.isValid() && data_.isValid() && out_.isValid());
    qputenv("XDG_CONFIG_HOME", settings_.path().toUtf8());
    kvtest::MakeWindowTestDatabase(data_.path().toStdString(), 40, 1);
    dm_ = std::make_unique<data::TdmKarvelin>(prompts_);
    dm_->SetWorkingDir(data_.path().toStdString() + "/");
  }

  void init() {
    prompts_.messages.clear();
    QDir(out_.path()).removeRecursively();
    QDir().mkpath(out_.path());
  }

  void cleanupTestCase() { dm_.reset(); }

  // The whole list in the PDF: the title, every object's place and
  // street, a page number on every page; the grid the user sees stays on
  // its row and the price pane on its object.
  void objectReportToPdfAndText() {
    auto w = NewWindow();
    TQuery& obj = *w->ObjectQuery();
    QVERIFY(obj.RecordCount() >= 40);
    w->FocusObjectRow(5);
    QApplication::processEvents();
    const auto pricesBefore = w->PricePoints();
    const QString pdf = out_.filePath("objecten.pdf");
    w->chooseReportFile = [&](ExportFilter f) {
      return f == ExportFilter::kPdf ? pdf : out_.filePath("objecten");
    };
    w->RunFRPrtDesigner("Object", "Export", ExportFilter::kPdf);
    QVERIFY2(prompts_.messages.isEmpty(), qPrintable(prompts_.messages.join("\n")));
    const int pages = int(w->frxReport().Pages().size());
    QVERIFY(pages >= 2);
    QVERIFY(RunTool("pdfinfo", {pdf})
                .contains(QRegularExpression(QString("Pages:\\s+%1\\n").arg(pages))));
    const QString text = RunTool("pdftotext", {"-layout", pdf, "-"});
    QCOMPARE(text.count("Informatie WOZ"), 1);
    for (const QString& place : ListValues(obj, "Place"))
      QVERIFY2(text.contains(place), qPrintable(place));
    for (const QString& street : ListValues(obj, "Street_nr"))
      QVERIFY2(text.contains(street), qPrintable(street));
    for (int p = 1; p <= pages; ++p) QVERIFY(text.contains(QString("Pagina : %1\n").arg(p)));
    // Each object with its own price rows: as many as its price pane shows.
    int priceRows = 0;
    for (const auto& page : w->frxReport().Pages())
      for (const auto& po : page.objects) priceRows += po.object.name == "Memo17";
    QCOMPARE(text.count("Prijs Ontwikkeling"), int(obj.RecordCount()));
    QCOMPARE(w->ObjectGrid()->currentIndex().row(), 5);
    QCOMPARE(int(obj.RecNo()), 6);
    QCOMPARE(w->PricePoints().size(), pricesBefore.size());
    size_t shownRows = 0;
    for (int row = 0; row < int(obj.RecordCount()); ++row) {
      w->FocusObjectRow(row);
      shownRows += w->PricePoints().size();
    }
    QCOMPARE(size_t(priceRows), shownRows);

    // The text export, to a name without suffix, holds the same values.
    w->RunFRPrtDesigner("Object", "Export", ExportFilter::kText);
    QFile txt(out_.filePath("objecten.txt"));
    QVERIFY(txt.open(QIODevice::ReadOnly));
    const QString plain = QString::fromUtf8(txt.readAll());
    for (const QString& street : ListValues(obj, "Street_nr")) QVERIFY(plain.contains(street));
    QVERIFY(!plain.contains("\n\n"));
  }

  // The address report of the current object: its street, each advert's
  // site and a picture; the advert grid stays on the user's advert.
  void adresReportHoldsTheCurrentObject() {
    auto w = NewWindow();
    w->FocusObjectRow(3);
    QApplication::processEvents();
    const int adverts = w->AdvertGrid()->model()->rowCount();
    QVERIFY(adverts >= 1);
    w->AdvertGrid()->selectRow(adverts - 1);
    QApplication::processEvents();
    const QString street = ToQt(w->ObjectQuery()->FieldByName("Street_nr").AsString());
    const QString pdf = out_.filePath("adres.pdf");
    w->chooseReportFile = [&](ExportFilter) { return pdf; };
    w->RunFRPrtDesigner("Adres", "Export", ExportFilter::kPdf);
    QVERIFY2(prompts_.messages.isEmpty(), qPrintable(prompts_.messages.join("\n")));
    const QString text = RunTool("pdftotext", {"-layout", pdf, "-"});
    QVERIFY(text.contains(street));
    QCOMPARE(text.count("Advertenties"), 1);
    int pictures = 0;
    for (const auto& page : w->frxReport().Pages())
      for (const auto& po : page.objects) pictures += !po.picture.isNull();
    QCOMPARE(pictures, adverts);
    QCOMPARE(w->AdvertGrid()->currentIndex().row(), adverts - 1);
  }

  // The preview's texts come from dutch.frc in the working directory when
  // the window opens its tables, else they are the built-in ones.
  void previewShowsThePages() {
    const QString oldDir = QDir::currentPath();
    QDir::setCurrent(out_.path());
    QFile frc("dutch.frc");
    QVERIFY(frc.open(QIODevice::WriteOnly));
    frc.write("# test\nPrint = Drukken\nzonder is-teken\nPageOf=Blad %1/%2\n");
    frc.close();
    auto w = NewWindow();
    QDir::setCurrent(oldDir);
    QStringList texts;
    int shown = -1;
    bool found = false;
    w->onReportPreview = [&](reports::TfrxPreviewForm& preview) {
      shown = preview.PageCount();
      preview.SetPage(1);
      found = preview.Find("Informatie WOZ");
      QCOMPARE(preview.CurrentPage(), 0);
      for (QAction* a : preview.ToolBar()->actions()) texts << a->text();
      for (QLabel* l : preview.findChildren<QLabel*>()) texts << l->text();
    };
    w->RunFRPrtDesigner("Object", "Preview");
    QCOMPARE(shown, int(w->frxReport().Pages().size()));
    QVERIFY(shown >= 2);
    QVERIFY(found);
    QVERIFY2(texts.contains("Drukken") && texts.contains(QString("Blad 1/%1").arg(shown)) &&
                 texts.contains("Volgende") && !texts.contains("Afdrukken"),
             qPrintable(texts.join("|")));
    // Without the file, the built-in texts.
    auto again = NewWindow();
    texts.clear();
    again->onReportPreview = [&](reports::TfrxPreviewForm& preview) {
      for (QAction* a : preview.ToolBar()->actions()) texts << a->text();
    };
    again->RunFRPrtDesigner("Object", "Preview");
    QVERIFY(texts.contains("Afdrukken"));
  }

  // Print goes through the printer set up (a PDF printer here); "print"
  // in lower case only loads the template.
  void printAndLowerCasePrint() {
    auto w = NewWindow();
    const QString pdf = out_.filePath("print.pdf");
    int asked = 0;
    w->choosePrinter = [&](QPrinter& printer) {
      ++asked;
      printer.setOutputFormat(QPrinter::PdfFormat);
      printer.setOutputFileName(pdf);
      return true;
    };
    w->RunFRPrtDesigner("Object", "print");
    QCOMPARE(asked, 0);
    QVERIFY(w->frxReport().HasTemplate());
    QVERIFY(w->frxReport().Pages().empty());
    QVERIFY(!QFile::exists(pdf));
    w->RunFRPrtDesigner("Object", "Print");
    QCOMPARE(asked, 1);
    QVERIFY(RunTool("pdfinfo", {pdf})
                .contains(QRegularExpression(
                    QString("Pages:\\s+%1\\n").arg(w->frxReport().Pages().size()))));
  }

  // "Design" opens the designer on the template the run loaded, with the
  // window's links in its field picker; what it saves is what the next
  // run prints.
  void designOpensTheDesignerOnTheTemplate() {
    auto w = NewWindow();
    const QString copy = out_.filePath("ontwerp.fr3");
    QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() + "/Object.fr3", copy));
    w->prtTemplateObj = copy.toStdString();
    int opened = 0;
    w->onReportDesigner = [&](reports::TfrxDesignerForm& designer) {
      ++opened;
      QCOMPARE(designer.FileName(), copy);
      QVERIFY(designer.FieldExpressions().contains("[frxqryobj.\"Place\"]"));
      QVERIFY(designer.FieldExpressions().contains("[frxqryprice.\"Price\"]"));
      QVERIFY(designer.FieldExpressions().contains("[frxqryimg.\"Picture\"]"));
      designer.Select({0, 0});
      auto* text = designer.Properties()->findChild<QPlainTextEdit*>("text");
      QVERIFY(text);
      text->setPlainText("Objecten uit het ontwerp");
      QVERIFY(designer.Save());
    };
    w->RunFRPrtDesigner("Object", "Design");
    QCOMPARE(opened, 1);
    QVERIFY2(prompts_.messages.isEmpty(), qPrintable(prompts_.messages.join("\n")));
    QVERIFY(w->frxReport().Pages().empty());
    const QString pdf = out_.filePath("ontwerp.pdf");
    w->chooseReportFile = [&](ExportFilter) { return pdf; };
    w->RunFRPrtDesigner("Object", "Export", ExportFilter::kPdf);
    QVERIFY(RunTool("pdftotext", {pdf, "-"}).contains("Objecten uit het ontwerp"));
  }

  void cancelledFileChoiceWritesNothing() {
    auto w = NewWindow();
    int asked = 0;
    w->chooseReportFile = [&](ExportFilter) {
      ++asked;
      return QString();
    };
    for (int tag = 1; tag <= 6; ++tag) w->RunFRPrtDesigner("Object", "Export", ExportFilter(tag));
    QCOMPARE(asked, 6);
    QVERIFY(QDir(out_.path()).isEmpty());
    QVERIFY(prompts_.messages.isEmpty());
  }

  // The settings' template names, trimmed; a missing one is told, the
  // engine holds no template and the next run works.
  void templateNameRules() {
    auto w = NewWindow();
    w->prtTemplateObj = "   ";
    w->RunFRPrtDesigner("Object", "Load");
    QCOMPARE(w->frxReport().FileName(), QCoreApplication::applicationDirPath() + "/Object.fr3");
    const QString copy = out_.filePath("mijn object.fr3");
    QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() + "/Object.fr3", copy));
    w->prtTemplateObj = " " + copy.toStdString() + " ";
    w->RunFRPrtDesigner("Object", "Load");
    QCOMPARE(w->frxReport().FileName(), copy);
    w->prtTemplateAdr = out_.filePath("weg.fr3").toStdString();
    w->RunFRPrtDesigner("Adres", "Preview");
    QCOMPARE(prompts_.messages, QStringList{"Bestand niet gevonden: " + out_.filePath("weg.fr3")});
    QVERIFY(!w->frxReport().HasTemplate());
    QVERIFY(w->frxReport().Pages().empty());
    w->RunFRPrtDesigner("Object", "Load");
    QVERIFY(w->frxReport().HasTemplate());
  }
};

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ReportTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "report_test.moc"
