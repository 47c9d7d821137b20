/*
 * Tests ReportEngine's paging of template bands over data links, and PageRenderer's drawing of
 * prepared pages. Each engine test builds rows, either with the ObjectData fixture or in a
 * MemoryDataLink. It adds the links, sets a template, calls PrepareReport and then reads Pages(),
 * mostly as the list of texts PageTexts gives in placement order. Other tests expect a ReportError
 * and check that no page or row was produced. The CountingLink tests check that every BeginReport
 * call on a link is matched by an EndReport call, even when preparation or another link fails.
 */
#include "reports/report_engine.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QImage>
#include <QPainter>

#include "reports/page_renderer.h"
#include "reports/report_error.h"
#include "tests/reports/report_fixtures.h"

namespace kv::reports {
namespace {

using test::MakeBand;
using test::Memo;
using test::ObjectData;
using test::PageTexts;

// A4 portrait, 10 mm margins: 277 mm between them. With a 10 mm page
// footer, a 20 mm title on page 1 and 10 mm page and column headers on
// every page, 22 rows of 10 mm fit on page 1 (227 mm) and 24 on the others
// (247 mm).
ReportTemplate ListTemplate() {
  ReportTemplate t;
  // The page footer comes first in the band list, but the tests below expect it at the bottom of
  // each page, so band order does not set the position. The first test expects the total page
  // count on every page, including the earlier ones.
  t.bands.push_back(MakeBand(BandKind::kPageFooter, "PageFooter1", 10,
                             {Memo("Pg", "Pagina : [Page#] van [TotalPages#]", 0, 60)}));
  t.bands.push_back(MakeBand(BandKind::kReportTitle, "Title", 20, {Memo("T", "Lijst", 0, 100)}));
  t.bands.push_back(MakeBand(BandKind::kPageHeader, "PageHeader1", 10, {Memo("H", "Kop", 0, 50)}));
  t.bands.push_back(
      MakeBand(BandKind::kColumnHeader, "ColumnHeader1", 10, {Memo("C", "Plaats", 0, 50)}));
  t.bands.push_back(MakeBand(BandKind::kMasterData, "MasterData1", 10,
                             {Memo("P", "[objs.\"Place\"]", 0, 50)}, "objs"));
  return t;
}

// With 50 rows the page capacities in the comment above give 22 + 24 = 46 rows on the first two
// pages, leaving rows 47 to 50 for page 3.
TEST(ReportEngine, BreaksPagesAtTheRowsThatNoLongerFitAndRepeatsHeadersAndFooters) {
  ObjectData data(50, 0);
  ReportEngine e;
  data.AddTo(e);
  e.SetTemplate(ListTemplate());
  e.PrepareReport();
  ASSERT_EQ(e.Pages().size(), 3u);
  const int firstRow[] = {1, 23, 47}, lastRow[] = {22, 46, 50};
  for (int p = 0; p < 3; ++p) {
    SCOPED_TRACE(p);
    QStringList texts = PageTexts(e.Pages()[p]);
    EXPECT_EQ(texts.count("Lijst"), p == 0 ? 1 : 0);
    EXPECT_EQ(texts.count("Kop"), 1);
    EXPECT_EQ(texts.count("Plaats"), 1);
    EXPECT_TRUE(texts.contains(QString("Pagina : %1 van 3").arg(p + 1)));
    // The trailing space keeps the column header "Plaats" out, so only data rows such as "Plaats
    // 23" are counted.
    QStringList rows = texts.filter("Plaats ");
    ASSERT_EQ(rows.size(), lastRow[p] - firstRow[p] + 1);
    EXPECT_EQ(rows.front(), QString("Plaats %1").arg(firstRow[p]));
    EXPECT_EQ(rows.back(), QString("Plaats %1").arg(lastRow[p]));
  }
  // Headers sit at the top of each page and the footer at its bottom.
  const PreparedPage& page2 = e.Pages()[1];
  for (const PreparedObject& po : page2.objects) {
    // Expected tops on page 2: the page header sits at the 10 mm margin, the column header below
    // its 10 mm at 20, and the first row at 30. The footer sits at 297 − 10 margin − 10 footer
    // height = 277. Other objects compare with their own top, so only these are checked
    // vertically, but every object is checked at left 10.
    const double top = po.object.text == "Kop"            ? 10
                       : po.object.text == "Plaats"       ? 20
                       : po.object.text == "Plaats 23"    ? 30
                       : po.object.text.startsWith("Pag") ? 277
                                                          : po.rect.top();
    EXPECT_DOUBLE_EQ(po.rect.top(), top) << po.object.text.toStdString();
    EXPECT_DOUBLE_EQ(po.rect.left(), 10);
  }
}

// With no master rows the report still has one page: the title, page header, column header and
// footer, in that order.
TEST(ReportEngine, EmptyMasterGivesOnePageWithTitleAndFooter) {
  ObjectData data(0, 0);
  ReportEngine e;
  data.AddTo(e);
  e.SetTemplate(ListTemplate());
  e.PrepareReport();
  ASSERT_EQ(e.Pages().size(), 1u);
  EXPECT_EQ(PageTexts(e.Pages()[0]), (QStringList{"Lijst", "Kop", "Plaats", "Pagina : 1 van 1"}));
}

// Master over objects; a "Prijzen" header and a detail band over prices.
ReportTemplate MasterDetailTemplate() {
  ReportTemplate t;
  t.bands.push_back(MakeBand(BandKind::kMasterData, "MasterData1", 8,
                             {Memo("P", "[objs.\"Place\"]", 0, 50)}, "objs"));
  t.bands.push_back(MakeBand(BandKind::kHeader, "Header1", 6, {Memo("H", "Prijzen", 0, 50)}));
  ReportObject price = Memo("Pr", "[prices.\"Price\"]", 60, 40);
  // The tests expect this to print a euro sign, a space and the amount with a dot as the thousands
  // separator and no decimals.
  price.displayFormat = "currency:0";
  t.bands.push_back(MakeBand(BandKind::kDetailData, "DetailData1", 6,
                             {Memo("D", "[prices.\"Day\"]", 0, 50), price}, "prices"));
  t.bands.push_back(MakeBand(BandKind::kFooter, "Footer1", 6, {Memo("F", "Einde", 0, 50)}));
  return t;
}

TEST(ReportEngine, DetailBandsFollowTheMasterRowAndSkipMastersWithoutRows) {
  ObjectData data(3, 2);  // objects 1 and 2 have three prices each, 3 none
  ReportEngine e;
  data.AddTo(e);
  e.SetTemplate(MasterDetailTemplate());
  e.PrepareReport();
  ASSERT_EQ(e.Pages().size(), 1u);
  const QString euro = QString::fromUtf8("\u20AC ");
  // Object 3 has no prices, so neither its "Prijzen" header nor its "Einde" footer appears, and
  // "Plaats 3" ends the page.
  EXPECT_EQ(PageTexts(e.Pages()[0]),
            (QStringList{"Plaats 1", "Prijzen", "01-02-2024", euro + "100.000", "02-02-2024",
                         euro + "100.001", "03-02-2024", euro + "100.002", "Einde", "Plaats 2",
                         "Prijzen", "01-02-2024", euro + "101.000", "02-02-2024", euro + "101.001",
                         "03-02-2024", euro + "101.002", "Einde", "Plaats 3"}));
  // The detail's rows were read anew for each master row.
  EXPECT_EQ(data.prices.FirstCalls(), 3);
}

// Each object's block is 38 mm (master 8, header 6, three prices of 6,
// footer 6), so seven fill 266 of the page's 277 mm and the eighth's
// master fits below them but its prices do not. The eighth has 60 prices,
// more than a page holds.
TEST(ReportEngine, KeptTogetherRowStartsTheNextPageWithItsDetails) {
  // Runs once without keepTogether on the master band and once with it, over the same nine
  // objects.
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep);
    MemoryDataLink objects("objs", {"Key", "Place", "First"});
    MemoryDataLink prices("prices", {"Key", "Day", "Price"});
    for (int i = 1; i <= 9; ++i) {
      const QString key = QString("K%1").arg(i);
      objects.AddRow({key, QString("Plaats %1").arg(i), QDate(2024, 1, i)});
      // Object 8 gets 60 prices, 360 mm of detail rows at 6 mm each, so its block runs over at
      // least one page break.
      for (int p = 0; p < (i == 8 ? 60 : 3); ++p)
        prices.AddRow({key, QDate(2024, 2, 1).addDays(p), 1000.0 * i + p});
    }
    // Joins each price row to the object with the same Key, so the detail band only sees the
    // current master's prices.
    prices.SetMaster(&objects, "Key", "Key");
    ReportEngine e;
    e.AddDataLink(&objects);
    e.AddDataLink(&prices);
    ReportTemplate t = MasterDetailTemplate();
    // bands[0] is the master band of MasterDetailTemplate.
    t.bands[0].keepTogether = keep;
    e.SetTemplate(t);
    e.PrepareReport();
    // Object 8's long detail pushes the report onto a third page whichever way the flag is set.
    ASSERT_GE(e.Pages().size(), 3u);
    const QStringList first = PageTexts(e.Pages()[0]);
    const QStringList second = PageTexts(e.Pages()[1]);
    if (!keep) {
      // Without it the eighth object's row ends the page alone.
      EXPECT_EQ(first.back(), "Plaats 8");
      continue;
    }
    // Page 1 keeps objects 1 to 7 (266 mm). The 11 mm left would take object 8's master but not
    // its header as well (8 + 6 = 14), so the whole row moves to page 2.
    EXPECT_EQ(first.back(), "Einde");
    EXPECT_EQ(first.count("Prijzen"), 7);
    ASSERT_GE(second.size(), 2);
    EXPECT_EQ(second[0], "Plaats 8");
    EXPECT_EQ(second[1], "Prijzen");
    // The ninth object follows the long one's last price and is whole on
    // the page where it starts.
    for (const PreparedPage& page : e.Pages()) {
      const QStringList texts = PageTexts(page);
      const qsizetype at = texts.indexOf("Plaats 9");
      if (at < 0) continue;
      EXPECT_EQ(texts.mid(at).count("Einde"), 1);
      // Object 9's block is its master, "Prijzen", three day and price pairs and "Einde": 9 texts,
      // all on the page where it starts and nothing after it.
      EXPECT_EQ(texts.mid(at).size(), 9);
    }
  }
}

TEST(ReportEngine, StretchingMemoGrowsWithItsTextAndPushesTheNextBandDown) {
  MemoryDataLink notes("notes", {"Text"});
  const QString longText = QString("Een lange tekst over het huis. ").repeated(30);
  notes.AddRow({longText});
  notes.AddRow({"Kort"});
  ReportTemplate t;
  // The arguments after the text are left, width and height in mm. The memo is 5 mm tall inside a
  // 6 mm band.
  ReportObject stretch = Memo("S", "[notes.\"Text\"]", 0, 60, 5);
  stretch.stretch = true;
  ReportObject fixed = Memo("F", "[notes.\"Text\"]", 70, 60, 5);
  t.bands.push_back(MakeBand(BandKind::kMasterData, "MasterData1", 6, {stretch, fixed}, "notes"));
  ReportEngine e;
  e.AddDataLink(&notes);
  e.SetTemplate(t);
  e.PrepareReport();
  ASSERT_EQ(e.Pages().size(), 1u);
  const auto& objs = e.Pages()[0].objects;
  // Two rows of two memos each: the long row's stretching and fixed memo, then the short row's.
  ASSERT_EQ(objs.size(), 4u);
  const QRectF grown = objs[0].rect, fixedRect = objs[1].rect, nextRow = objs[2].rect;
  EXPECT_GT(grown.height(), 20.0);  // 30 sentences in 60 mm take many lines
  EXPECT_DOUBLE_EQ(fixedRect.height(), 5);
  // The second row's top is the stretched memo's bottom, so the band grew with its memo rather
  // than keeping its 6 mm design height.
  EXPECT_DOUBLE_EQ(nextRow.top(), grown.bottom());
  EXPECT_DOUBLE_EQ(objs[2].rect.height(), 5);  // a short text keeps the design height
  // Both memos of the second row share its top.
  EXPECT_DOUBLE_EQ(objs[3].rect.top(), nextRow.top());
}

TEST(ReportEngine, ExpressionsAndDisplayFormats) {
  // One row with a value of each type; "Empty" holds a null QVariant.
  MemoryDataLink row("r", {"Text", "Int", "Real", "Day", "Moment", "Flag", "Empty"});
  row.AddRow({"Huis", 250000, 1234.5, QDate(2024, 3, 7), QDateTime(QDate(2024, 3, 7), QTime(9, 5)),
              true, QVariant()});
  // Expected results use dd-MM-yyyy dates, a dot for thousands and a comma for decimals. Text
  // given a number format prints unchanged, and a null value prints as nothing, so only the "<>"
  // around it remains. The "d MMM yyyy" case is computed with QLocale() because the month
  // abbreviation depends on the running locale.
  struct Case {
    QString text, format, want;
  } cases[] = {
      {"Plaats: [r.\"Text\"]!", "", "Plaats: Huis!"},
      {"[r.\"Int\"]", "", "250000"},
      {"[r.\"Int\"]", "number:0", "250.000"},
      {"[r.\"Real\"]", "", "1234,5"},
      {"[r.\"Real\"]", "number:2", "1.234,50"},
      {"[r.\"Int\"]", "currency:0", QString::fromUtf8("\u20AC 250.000")},
      {"[r.\"Day\"]", "", "07-03-2024"},
      {"[r.\"Moment\"]", "", "07-03-2024 09:05:00"},
      {"[r.\"Moment\"]", "datetime:dd-MM-yyyy", "07-03-2024"},
      {"[r.\"Day\"]", "datetime:d MMM yyyy", QLocale().toString(QDate(2024, 3, 7), "d MMM yyyy")},
      {"[r.\"Text\"]", "number:2", "Huis"},
      {"[r.\"Flag\"]", "", "Ja"},
      {"<[r.\"Empty\"]>", "currency:2", "<>"},
      {"[DATE] [TIME]", "", "31-12-2025 23:59:58"},
      {"[DATE]", "datetime:yyyy-MM-dd", "2025-12-31"},
      {"[Page#]/[TotalPages#]", "", "1/1"},
      {"[r.\"text\"]", "", "Huis"},  // field names without regard to case
  };
  ReportTemplate t;
  Band band = MakeBand(BandKind::kMasterData, "MasterData1", 5, {}, "r");
  for (const Case& c : cases) {
    ReportObject o = Memo("M", c.text, 0, 100);
    o.displayFormat = c.format;
    band.objects.push_back(o);
  }
  t.bands.push_back(band);
  ReportEngine e;
  e.AddDataLink(&row);
  e.SetTemplate(t);
  // Fixing the clock makes [DATE] and [TIME] predictable.
  e.SetNow(QDateTime(QDate(2025, 12, 31), QTime(23, 59, 58)));
  e.PrepareReport();
  const QStringList texts = PageTexts(e.Pages().at(0));
  // Objects in one band keep their order on the page, so texts[i] matches cases[i].
  ASSERT_EQ(texts.size(), int(std::size(cases)));
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(texts[i], cases[i].want)
        << cases[i].text.toStdString() << " " << cases[i].format.toStdString();
}

TEST(ReportEngine, DataCannotForgeAPageNumber) {
  MemoryDataLink row("r", {"Text"});
  // The value carries U+E000, a private-use character; the test expects it removed from the
  // printed text.
  row.AddRow({QString("x") + QChar(0xE000) + "y"});
  ReportTemplate t;
  t.bands.push_back(
      MakeBand(BandKind::kMasterData, "M", 5, {Memo("M", "[r.\"Text\"]", 0, 50)}, "r"));
  ReportEngine e;
  e.AddDataLink(&row);
  e.SetTemplate(t);
  e.PrepareReport();
  EXPECT_EQ(PageTexts(e.Pages()[0]), QStringList{"xy"});
}

TEST(ReportEngine, GroupsStartWhenTheConditionChangesAndFootersSeeTheirOwnRows) {
  MemoryDataLink rows("r", {"Place", "Street"});
  for (auto [place, street] : {std::pair{"Ede", "A"}, {"Ede", "B"}, {"Gouda", "C"}})
    rows.AddRow({place, street});
  ReportTemplate t;
  Band gh = MakeBand(BandKind::kGroupHeader, "GH", 5, {Memo("G", "<[r.\"Place\"]>", 0, 50)});
  // A new group starts whenever this expression's value differs from the previous row's.
  gh.condition = "[r.\"Place\"]";
  t.bands.push_back(gh);
  t.bands.push_back(
      MakeBand(BandKind::kMasterData, "M", 5, {Memo("S", "[r.\"Street\"]", 0, 50)}, "r"));
  t.bands.push_back(
      MakeBand(BandKind::kGroupFooter, "GF", 5, {Memo("E", "einde [r.\"Place\"]", 0, 50)}));
  ReportEngine e;
  e.AddDataLink(&rows);
  e.SetTemplate(t);
  e.PrepareReport();
  // The footer shows "einde Ede", not the next row's place, so a group footer is evaluated on the
  // last row of its own group.
  EXPECT_EQ(PageTexts(e.Pages()[0]),
            (QStringList{"<Ede>", "A", "B", "einde Ede", "<Gouda>", "C", "einde Gouda"}));
}

TEST(ReportEngine, NamesTheMissingFieldOrLinkBeforeReadingAnyRow) {
  struct Case {
    QString text, link, want;
  } cases[] = {
      {"[objs.\"Plaats\"]", "objs", "Veld \"Plaats\" bestaat niet in gegevensbron \"objs\""},
      {"[nope.\"Place\"]", "objs", "Gegevensbron \"nope\" bestaat niet (object Bad)"},
      {"x", "nope", "Gegevensbron \"nope\" bestaat niet (band M)"},
  };
  for (const Case& c : cases) {
    ObjectData data(2, 0);
    ReportEngine e;
    data.AddTo(e);
    ReportTemplate t;
    t.bands.push_back(
        MakeBand(BandKind::kMasterData, "M", 5, {Memo("Bad", c.text, 0, 50)}, c.link));
    e.SetTemplate(t);
    try {
      e.PrepareReport();
      ADD_FAILURE() << "no error for " << c.text.toStdString();
    } catch (const ReportError& err) {
      EXPECT_TRUE(err.Message().contains(c.want)) << err.Message().toStdString();
    }
    EXPECT_TRUE(e.Pages().empty());
    // No row was fetched, so the template is checked before any data is read.
    EXPECT_EQ(data.objects.FirstCalls(), 0);
  }
}

TEST(ReportEngine, MisplacedBandsAreErrors) {
  ObjectData data(1, 1);
  ReportTemplate detailAlone;
  detailAlone.bands.push_back(MakeBand(BandKind::kDetailData, "D", 5, {}, "prices"));
  ReportTemplate headerAlone;
  headerAlone.bands.push_back(MakeBand(BandKind::kHeader, "H", 5, {}));
  // A detail band with no master before it, and a header with no data band after it, are both
  // rejected.
  for (const ReportTemplate& t : {detailAlone, headerAlone}) {
    ReportEngine e;
    data.AddTo(e);
    e.SetTemplate(t);
    EXPECT_THROW(e.PrepareReport(), ReportError);
  }
  ReportEngine none;
  // An engine with no template set also throws.
  EXPECT_THROW(none.PrepareReport(), ReportError);
}

TEST(ReportEngine, BandTallerThanAPageIsCutOffInsteadOfLoopingForEver) {
  MemoryDataLink rows("r", {"Text"});
  // About 20000 words in a 50 mm wide stretching memo make the band far taller than a page.
  rows.AddRow({QString("woord ").repeated(20000)});
  rows.AddRow({"na"});
  ReportTemplate t;
  ReportObject o = Memo("S", "[r.\"Text\"]", 0, 50, 5);
  o.stretch = true;
  t.bands.push_back(MakeBand(BandKind::kMasterData, "M", 5, {o}, "r"));
  ReportEngine e;
  e.AddDataLink(&rows);
  e.SetTemplate(t);
  e.PrepareReport();
  // The tall row is cut at the end of page 1 and the next row starts page 2; otherwise the band
  // would never fit on any page.
  ASSERT_EQ(e.Pages().size(), 2u);
  EXPECT_EQ(PageTexts(e.Pages()[1]), QStringList{"na"});
}

// Records how often the engine calls BeginReport and EndReport; failEnd makes EndReport throw
// after it has been counted.
struct CountingLink : MemoryDataLink {
  using MemoryDataLink::MemoryDataLink;
  int begun = 0, ended = 0;
  bool failEnd = false;
  void BeginReport() override { ++begun; }
  void EndReport() override {
    ++ended;
    if (failEnd) throw ReportError("kan niet terug");
  }
};

TEST(ReportEngine, EveryLinkEndsItsRunWhenAnotherFailsToEnd) {
  CountingLink first("a", {"A"}), second("b", {"B"});
  first.failEnd = true;
  ReportEngine e;
  e.AddDataLink(&first);
  e.AddDataLink(&second);
  e.SetTemplate(ReportTemplate{});
  EXPECT_THROW(e.PrepareReport(), ReportError);
  // The second link is still ended after the first one's EndReport throws.
  EXPECT_EQ(second.ended, 1);
}

TEST(ReportEngine, LinksGetTheirRunBoundsEvenWhenPreparationFails) {
  CountingLink link("r", {"A"});
  ReportEngine e;
  e.AddDataLink(&link);
  ReportTemplate t;
  // Field "B" does not exist in link "r", so preparation fails after the links were begun.
  t.bands.push_back(MakeBand(BandKind::kMasterData, "M", 5, {Memo("X", "[r.\"B\"]", 0, 5)}, "r"));
  e.SetTemplate(t);
  EXPECT_THROW(e.PrepareReport(), ReportError);
  EXPECT_EQ(link.begun, 1);
  // Begin and end are called once each despite the error.
  EXPECT_EQ(link.ended, 1);
}

// Drawn at 4 pixels per mm: a 0.5 mm line 50 mm down the page, a filled
// rectangle and a memo's text where they were placed.
TEST(PageRenderer, DrawsObjectsWhereTheyWerePlaced) {
  PreparedPage page;
  page.width = 100;
  page.height = 100;
  ReportObject line;
  line.kind = ObjectKind::kLine;
  line.frameWidth = 0.5;
  page.objects.push_back({line, QRectF(10, 50, 80, 0), {}});
  ReportObject rect;
  rect.kind = ObjectKind::kRect;
  rect.fill = QColor(0, 0, 255);
  page.objects.push_back({rect, QRectF(10, 70, 20, 10), {}});
  ReportObject memo;
  memo.text = "HHHH";
  memo.fontSize = 20;
  page.objects.push_back({memo, QRectF(10, 10, 60, 15), {}});
  QImage img(400, 400, QImage::Format_RGB32);
  img.fill(Qt::white);
  {
    QPainter p(&img);
    // At 4 px/mm the line lies at pixel row 200 from x = 40 to 360. Its 0.5 mm width is 2 px, so
    // row 190 stays white. The rect covers x 40 to 120 and y 280 to 320, and the memo covers x 40
    // to 280 and y 40 to 100, the area searched for dark pixels.
    RenderPage(p, page, 4);
  }
  EXPECT_LT(qGray(img.pixel(200, 200)), 100);  // on the line
  EXPECT_EQ(qGray(img.pixel(200, 190)), 255);  // above it
  EXPECT_EQ(img.pixel(80, 300), qRgb(0, 0, 255));
  int dark = 0;
  for (int y = 40; y < 100; ++y)
    for (int x = 40; x < 280; ++x) dark += qGray(img.pixel(x, y)) < 128;
  EXPECT_GT(dark, 200);
}

}  // namespace
}  // namespace kv::reports
