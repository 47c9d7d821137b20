/*
 * Tests the exporters (PDF, text, HTML, spreadsheet XML, RTF, XLSX) on pages that ReportEngine
 * prepares from the shipped Object.fr3 template over in-memory rows. ObjectReport fills the two
 * links the template uses and prepares the report in its constructor; tests that add rows prepare
 * again. Output is checked with external tools (pdfinfo, pdftotext, unzip) through RunTool, or
 * parsed with QXmlStreamReader. The last tests cover cancellation through the progress callback
 * and the error raised for a target that cannot be written.
 */
#include "reports/report_export.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include "reports/report_engine.h"
#include "reports/report_error.h"

namespace kv::reports {
namespace {

// The object report the program ships, over objects in memory: the
// template's links and fields as the main window gives them.
struct ObjectReport {
  // Link and field names must match those the template refers to, or preparation fails.
  MemoryDataLink objects{"frxqryobj",
                         {"Key", "WOZ_ObjectId", "Place", "Street_nr", "ZipCode", "First_Retrieved",
                          "Last_Found_on", "Sectie"}};
  MemoryDataLink prices{"frxqryprice", {"Key", "MinOfRetrieved_on", "Price"}};
  ReportEngine engine;

  explicit ObjectReport(int n) {
    for (int i = 0; i < n; ++i) {
      // The Key is place plus street, so each object's two prices share it. The object id is "0"
      // followed by 100000 + i, for example "0100007" for i = 7.
      objects.AddRow({Place(i) + "Dorpsstraat 1", QString("0%1").arg(100000 + i), Place(i),
                      "Dorpsstraat 1", "1234 AB", QDateTime(QDate(2024, 1, 2), QTime(8, 0)),
                      QDateTime(QDate(2024, 6, 30), QTime(8, 0)), "A"});
      for (int p = 0; p < 2; ++p)
        prices.AddRow({Place(i) + "Dorpsstraat 1", QDateTime(QDate(2024, 2 + p, 1), QTime()),
                       QString::fromUtf8("\u20AC %1.000").arg(300 + i + p)});
    }
    prices.SetMaster(&objects, "Key", "Key");
    engine.AddDataLink(&objects);
    engine.AddDataLink(&prices);
    // KV_TEMPLATE_DIR is a string macro joined to the file name by literal concatenation.
    engine.LoadFromFile(KV_TEMPLATE_DIR "/Object.fr3");
    engine.PrepareReport();
  }
  // Pads to three digits, for example "Oord007", so no place name is a prefix of another.
  static QString Place(int i) { return QString("Oord%1").arg(i, 3, 10, QChar('0')); }
};

// Waits up to 60 s. The EXPECTs record a failure but still return the output, so the test goes on
// and reports what was printed.
QString RunTool(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  EXPECT_TRUE(p.waitForFinished(60000)) << program.toStdString();
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  return QString::fromUtf8(p.readAllStandardOutput());
}

TEST(ReportExport, PdfHoldsEveryPageWithItsTextAndTitle) {
  ObjectReport r(60);
  const int pages = int(r.engine.Pages().size());
  ASSERT_GE(pages, 3);
  QTemporaryDir dir;
  const QString path = dir.filePath("objecten.pdf");
  QFile old(path);
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  // A file already at the path must be replaced by the export.
  old.write("an earlier file, replaced without asking");
  old.close();
  // The options hold a document title and no progress callback.
  ASSERT_TRUE(ExportPdf(r.engine.Pages(), path, {"Object", {}}));
  const QString info = RunTool("pdfinfo", {path});
  EXPECT_TRUE(info.contains(QRegularExpression(QString("Pages:\\s+%1\\n").arg(pages))))
      << info.toStdString();
  EXPECT_TRUE(info.contains(QRegularExpression("Title:\\s+Object\\n")));
  // 841 to 842 by 595 points is A4 landscape.
  EXPECT_TRUE(info.contains(QRegularExpression("Page size:\\s+84[12](\\.\\d+)? x 595")))
      << info.toStdString();  // A4 landscape
  const QString text = RunTool("pdftotext", {"-layout", path, "-"});
  EXPECT_EQ(text.count("Informatie WOZ"), 1);
  // The template prints this heading once for each object.
  EXPECT_EQ(text.count("Prijs Ontwikkeling"), 60);
  for (int i = 0; i < 60; ++i) EXPECT_TRUE(text.contains(ObjectReport::Place(i))) << i;
  for (int p = 1; p <= pages; ++p) EXPECT_TRUE(text.contains(QString("Pagina : %1\n").arg(p))) << p;
  EXPECT_TRUE(text.contains(QString::fromUtf8("\u20AC 359.000")));
  EXPECT_TRUE(text.contains("02-01-2024"));
}

TEST(ReportExport, TextHoldsTheValuesInColumnsWithoutEmptyLines) {
  ObjectReport r(60);
  QTemporaryDir dir;
  const QString path = dir.filePath("objecten.txt");
  std::vector<int> seen;
  // The callback receives the current page and the total page count, and returns true to go on; it
  // is expected once per page.
  ASSERT_TRUE(ExportText(r.engine.Pages(), path, {{}, [&](int page, int pages) {
                                                    seen.push_back(page);
                                                    EXPECT_EQ(pages, int(r.engine.Pages().size()));
                                                    return true;
                                                  }}));
  EXPECT_EQ(seen.size(), r.engine.Pages().size());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(f.readAll());
  // Pages are separated by form feeds, so there is one fewer than the page count.
  EXPECT_EQ(text.count('\f'), int(r.engine.Pages().size()) - 1);
  EXPECT_FALSE(text.contains("\n\n"));
  EXPECT_EQ(text.count("Informatie WOZ"), 1);
  for (int i = 0; i < 60; ++i) EXPECT_TRUE(text.contains(ObjectReport::Place(i))) << i;
  EXPECT_TRUE(text.contains("Pagina : 2"));
  // A row's values stay on one line, in the order of their columns.
  const QRegularExpression row(
      "0100007 +Oord007 +Dorpsstraat 1 +1234 AB +02-01-2024 +30-06-2024 +A\n");
  EXPECT_TRUE(text.contains(row)) << text.left(2000).toStdString();
}

// The HTML parses as XML; every page is a box and the data's own markup
// stays text.
TEST(ReportExport, HtmlParsesAndHoldsTheValuesAsText) {
  ObjectReport r(20);
  // Markup in the data; the report is prepared again so the new row is included.
  r.objects.AddRow({"x", "<b>&amp;", "<script>alert(1)</script>", "", "", {}, {}, ""});
  r.engine.PrepareReport();
  QTemporaryDir dir;
  const QString path = dir.filePath("objecten.html");
  ASSERT_TRUE(ExportHtml(r.engine.Pages(), path, {"Object", {}}));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  QXmlStreamReader xml(&f);
  QString text;
  int pages = 0, scripts = 0;
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isStartElement() && xml.attributes().value("class") == QLatin1String("page")) ++pages;
    if (xml.isStartElement() && xml.name() == QLatin1String("script")) ++scripts;
    // Only character nodes are collected, so the data's markup must arrive as escaped text; a real
    // element would count as a script or break the text match.
    if (xml.isCharacters()) text += xml.text().toString() + "\n";
  }
  ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  EXPECT_EQ(pages, int(r.engine.Pages().size()));
  EXPECT_EQ(scripts, 0);
  EXPECT_TRUE(text.contains("<script>alert(1)</script>"));
  EXPECT_TRUE(text.contains("<b>&amp;"));
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(text.contains(ObjectReport::Place(i))) << i;
  EXPECT_TRUE(text.contains("Pagina : 1"));
}

// One row per line of a page, each value in the column of its caption.
TEST(ReportExport, SpreadsheetXmlHasARowPerLineWithValuesUnderTheirCaptions) {
  ObjectReport r(30);
  QTemporaryDir dir;
  const QString path = dir.filePath("objecten.xml");
  ASSERT_TRUE(ExportSpreadsheetXml(r.engine.Pages(), path, {"Object", {}}));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  QXmlStreamReader xml(&f);
  std::vector<QStringList> rows;  // cell texts by 0-based column
  int column = 0;
  while (!xml.atEnd()) {
    xml.readNext();
    if (!xml.isStartElement()) continue;
    if (xml.name() == QLatin1String("Workbook")) {
      EXPECT_EQ(xml.namespaceUri(), QLatin1String("urn:schemas-microsoft-com:office:spreadsheet"));
    }
    if (xml.name() == QLatin1String("Row")) {
      rows.emplace_back();
      column = 0;
    }
    if (xml.name() == QLatin1String("Cell")) {
      const auto index =
          xml.attributes().value("urn:schemas-microsoft-com:office:spreadsheet", "Index");
      // ss:Index is 1-based and may skip empty columns; later cells without it follow on from
      // there.
      if (!index.isEmpty()) column = index.toInt() - 1;
    }
    if (xml.name() == QLatin1String("Data")) {
      QStringList& row = rows.back();
      while (row.size() <= column) row << QString();
      // Pads the row with empty strings so each value lands at its column index.
      row[column++] = xml.readElementText();
    }
  }
  ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  int placeColumn = -1, objectRows = 0;
  for (const QStringList& row : rows) {
    // The first row with the "Plaats" caption fixes the column that every object's place must
    // share.
    if (row.contains("Plaats") && placeColumn < 0) placeColumn = int(row.indexOf("Plaats"));
    for (int i = 0; i < 30; ++i)
      if (row.contains(ObjectReport::Place(i))) {
        ++objectRows;
        EXPECT_EQ(row.indexOf(ObjectReport::Place(i)), placeColumn);
        EXPECT_TRUE(row.contains("1234 AB"));
      }
  }
  // At least one column comes before "Plaats".
  EXPECT_GE(placeColumn, 1);
  EXPECT_EQ(objectRows, 30);
  // A price row starts under "Plaats", the column before it empty.
  const QString firstPrice = QString::fromUtf8("\u20AC 300.000");
  const auto price = std::find_if(rows.begin(), rows.end(),
                                  [&](const QStringList& row) { return row.contains(firstPrice); });
  ASSERT_NE(price, rows.end());
  // The first price row holds its date in the place column.
  EXPECT_EQ(price->indexOf("01-02-2024"), placeColumn);
}

TEST(ReportExport, RtfStartsAndEndsAsRtfWithTheValuesEscaped) {
  ObjectReport r(20);
  // Braces and a backslash test RTF escaping, and ç tests non-ASCII output.
  r.objects.AddRow({"x", "{\\par}", QString::fromUtf8("Cura\u00E7aostraat"), "", "", {}, {}, ""});
  r.engine.PrepareReport();
  QTemporaryDir dir;
  const QString path = dir.filePath("objecten.rtf");
  ASSERT_TRUE(ExportRtf(r.engine.Pages(), path, {"Object", {}}));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray rtf = f.readAll();
  EXPECT_TRUE(rtf.startsWith("{\\rtf1"));
  EXPECT_TRUE(rtf.endsWith("}\n"));
  // Unescaped opening and closing braces must balance.
  EXPECT_EQ(rtf.count('{') - rtf.count("\\{"), rtf.count('}') - rtf.count("\\}"));
  // A \page separates each page from the next.
  EXPECT_EQ(rtf.count("\\page\n"), int(r.engine.Pages().size()) - 1);
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(rtf.contains(ObjectReport::Place(i).toLatin1())) << i;
  EXPECT_TRUE(rtf.contains("\\{\\\\par\\}"));
  EXPECT_TRUE(rtf.contains("Cura\\u231?aostraat"));
  EXPECT_TRUE(rtf.contains("{\\b Informatie WOZ}"));
}

// The workbook opens (unzip) and its sheet and shared strings parse, with
// the values.
TEST(ReportExport, XlsxOpensWithTheValues) {
  ObjectReport r(25);
  QTemporaryDir dir;
  const QString path = dir.filePath("objecten.xlsx");
  ASSERT_TRUE(ExportXlsx(r.engine.Pages(), path, {"Object", {}}));
  // Only the workbook is left in the folder, including hidden files, so no temporary file remains.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"objecten.xlsx"});
  QString strings;
  int cells = 0;
  for (const char* part : {"xl/sharedStrings.xml", "xl/worksheets/sheet1.xml"}) {
    QXmlStreamReader xml(RunTool("unzip", {"-p", path, part}));
    while (!xml.atEnd()) {
      xml.readNext();
      if (xml.isStartElement() && xml.name() == QLatin1String("c")) ++cells;
      if (xml.isCharacters()) strings += xml.text().toString() + "\n";
    }
    ASSERT_FALSE(xml.hasError()) << part << ": " << xml.errorString().toStdString();
  }
  for (int i = 0; i < 25; ++i) EXPECT_TRUE(strings.contains(ObjectReport::Place(i))) << i;
  EXPECT_TRUE(strings.contains("Informatie WOZ"));
  // The object rows alone give seven values each, and captions and other rows add more.
  EXPECT_GT(cells, 25 * 7);
}

TEST(ReportExport, CancelledExportLeavesNoFileAndAnEarlierOneAsItWas) {
  ObjectReport r(60);
  QTemporaryDir dir;
  for (ExportFilter filter :
       {ExportFilter::kPdf, ExportFilter::kText, ExportFilter::kHtml, ExportFilter::kExcelXml}) {
    const QString fresh = dir.filePath("nieuw." + ExportSuffix(filter));
    // Returns false from page 2 on, which cancels the export part way through.
    auto cancelAtTwo = [](int page, int) { return page < 2; };
    EXPECT_FALSE(ExportReport(filter, r.engine.Pages(), fresh, {{}, cancelAtTwo}));
    EXPECT_FALSE(QFile::exists(fresh));
    const QString existing = dir.filePath("oud." + ExportSuffix(filter));
    QFile f(existing);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("oud");
    f.close();
    // After a cancelled export over an existing file, its content must be unchanged.
    EXPECT_FALSE(ExportReport(filter, r.engine.Pages(), existing, {{}, cancelAtTwo}));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "oud");
    f.close();
  }
}

TEST(ReportExport, UnwritableTargetIsAnErrorNamingIt) {
  ObjectReport r(1);
  for (ExportFilter filter :
       {ExportFilter::kPdf, ExportFilter::kText, ExportFilter::kHtml, ExportFilter::kExcelXml}) {
    try {
      // The folder does not exist, so writing must fail with a ReportError whose message holds the
      // full path.
      ExportReport(filter, r.engine.Pages(), "/no/such/folder/x.out");
      ADD_FAILURE();
    } catch (const ReportError& e) {
      EXPECT_TRUE(e.Message().contains("/no/such/folder/x.out")) << e.Message().toStdString();
    }
  }
}

}  // namespace
}  // namespace kv::reports
