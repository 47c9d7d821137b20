// Printing from the main window over a small demo database: the object
// report exported to PDF and text holds every object of the list, the grid
// stays on the user's row, the address report holds the current object's
// adverts, the HTML, spreadsheet, workbook and RTF exports parse and hold
// the list, the preview shows the pages, the designer opens on the template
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
#include <QXmlStreamReader>
#include <QtTest>
#include <cctype>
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

// Every text of an XML document, a line each, and the rows of cells the
// document's `row` elements hold (by the text of each `cell` element);
// the parser's error when it is no well-formed XML.
struct XmlContent {
  QString text, error;
  std::vector<QStringList> rows;
};

XmlContent ReadXml(const QByteArray& xml, const char* row = "", const char* cell = "",
                   const QStringList& sharedStrings = {}) {
  XmlContent out;
  QXmlStreamReader x(xml);
  bool shared = false;
  while (!x.atEnd()) {
    x.readNext();
    if (x.isStartElement() && x.name() == QLatin1String(row)) out.rows.emplace_back();
    if (x.isStartElement() && x.name() == QLatin1String(cell))
      shared = x.attributes().value("t") == QLatin1String("s");
    if (x.isCharacters() && !x.isWhitespace()) {
      QString t = x.text().toString();
      // A workbook's cells hold the number of their text in its shared
      // strings.
      if (shared && !sharedStrings.isEmpty()) t = sharedStrings.value(t.toInt());
      out.text += t + "\n";
      if (!out.rows.empty()) out.rows.back() << t;
    }
  }
  if (x.hasError()) out.error = x.errorString();
  return out;
}

// The text of an RTF document: escapes and \uN? decoded, control words
// dropped, cells and lines ended by a line break.
QString RtfPlainText(const QByteArray& rtf) {
  QString out;
  for (qsizetype i = 0; i < rtf.size(); ++i) {
    const char c = rtf[i];
    if (c == '{' || c == '}' || c == '\n' || c == '\r') continue;
    if (c != '\\') {
      out += QLatin1Char(c);
      continue;
    }
    const char next = i + 1 < rtf.size() ? rtf[i + 1] : 0;
    if (next == '\\' || next == '{' || next == '}') {
      out += QLatin1Char(next);
      ++i;
      continue;
    }
    qsizetype j = i + 1;
    while (j < rtf.size() && std::isalpha(uchar(rtf[j]))) ++j;
    const QByteArray word = rtf.mid(i + 1, j - i - 1);
    qsizetype k = j;
    if (k < rtf.size() && rtf[k] == '-') ++k;
    while (k < rtf.size() && std::isdigit(uchar(rtf[k]))) ++k;
    if (word == "u") {
      out += QChar(ushort(short(rtf.mid(j, k - j).toInt())));
      if (k < rtf.size() && rtf[k] == '?') ++k;
    } else if (word == "cell" || word == "line" || word == "par") {
      out += '\n';
    }
    if (k < rtf.size() && rtf[k] == ' ') ++k;
    i = k - 1;
  }
  return out;
}

// A row that holds both values as cells of their own.
bool HasRowWith(const std::vector<QStringList>& rows, const QString& a, const QString& b) {
  for (const QStringList& row : rows)
    if (row.contains(a) && row.contains(b)) return true;
  return false;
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

  // The other exports of the object report over the demo list: each
  // parses as its format, and every object's place and street stand in
  // one row (HTML: on its page) with the title once and a price header per
  // object.
  void objectReportToHtmlSpreadsheetXlsxAndRtf() {
    auto w = NewWindow();
    TQuery& obj = *w->ObjectQuery();
    const QStringList places = ListValues(obj, "Place"), streets = ListValues(obj, "Street_nr");
    const int objects = int(obj.RecordCount());
    QVERIFY(objects >= 40);
    QString target;
    w->chooseReportFile = [&](ExportFilter) { return target; };
    auto read = [](const QString& path) {
      QFile f(path);
      return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };

    target = out_.filePath("objecten.html");
    w->RunFRPrtDesigner("Object", "Export", ExportFilter::kHtml);
    const int pages = int(w->frxReport().Pages().size());
    QVERIFY(pages >= 2);
    const QByteArray html = read(target);
    const XmlContent page = ReadXml(html);
    QVERIFY2(page.error.isEmpty(), qPrintable(page.error));
    QCOMPARE(int(html.count("class=\"page\"")), pages);
    QCOMPARE(page.text.count("Informatie WOZ"), 1);
    QCOMPARE(page.text.count("Prijs Ontwikkeling"), objects);
    for (int i = 0; i < objects; ++i) {
      QVERIFY2(page.text.contains("\n" + places[i] + "\n" + streets[i] + "\n"),
               qPrintable(places[i] + " " + streets[i]));
    }

    target = out_.filePath("objecten.xml");
    w->RunFRPrtDesigner("Object", "Export", ExportFilter::kExcelXml);
    const XmlContent sheet = ReadXml(read(target), "Row", "Cell");
    QVERIFY2(sheet.error.isEmpty(), qPrintable(sheet.error));
    QCOMPARE(sheet.text.count("Prijs Ontwikkeling"), objects);
    for (int i = 0; i < objects; ++i)
      QVERIFY2(HasRowWith(sheet.rows, places[i], streets[i]), qPrintable(places[i]));

    target = out_.filePath("objecten.xlsx");
    w->RunFRPrtDesigner("Object", "Export", ExportFilter::kExcelXlsx);
    const XmlContent strings =
        ReadXml(RunTool("unzip", {"-p", target, "xl/sharedStrings.xml"}).toUtf8(), "si", "t");
    QVERIFY2(strings.error.isEmpty(), qPrintable(strings.error));
    QStringList shared;
    for (const QStringList& si : strings.rows) shared << si.join(QString());
    const XmlContent book = ReadXml(
        RunTool("unzip", {"-p", target, "xl/worksheets/sheet1.xml"}).toUtf8(), "row", "c", shared);
    QVERIFY2(book.error.isEmpty(), qPrintable(book.error));
    QCOMPARE(book.text.count("Informatie WOZ"), 1);
    QCOMPARE(book.text.count("Prijs Ontwikkeling"), objects);
    for (int i = 0; i < objects; ++i)
      QVERIFY2(HasRowWith(book.rows, places[i], streets[i]), qPrintable(places[i]));

    target = out_.filePath("objecten.rtf");
    w->RunFRPrtDesigner("Object", "Export", ExportFilter::kRtf);
    const QByteArray rtf = read(target);
    QVERIFY(rtf.startsWith("{\\rtf1"));
    QVERIFY(rtf.trimmed().endsWith('}'));
    QCOMPARE(rtf.count('{') - rtf.count("\\{"), rtf.count('}') - rtf.count("\\}"));
    QCOMPARE(int(rtf.count("\\page")), pages - 1);
    std::vector<QStringList> rtfRows;
    for (qsizetype at = rtf.indexOf("\\trowd"); at >= 0; at = rtf.indexOf("\\trowd", at + 1)) {
      const qsizetype end = rtf.indexOf("\\row\n", at);
      QVERIFY(end > at);
      rtfRows.push_back(RtfPlainText(rtf.mid(at, end - at)).split('\n'));
    }
    const QString rtfText = RtfPlainText(rtf);
    QCOMPARE(rtfText.count("Informatie WOZ"), 1);
    QCOMPARE(rtfText.count("Prijs Ontwikkeling"), objects);
    for (int i = 0; i < objects; ++i)
      QVERIFY2(HasRowWith(rtfRows, places[i], streets[i]), qPrintable(places[i]));
    QVERIFY2(prompts_.messages.isEmpty(), qPrintable(prompts_.messages.join("\n")));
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
