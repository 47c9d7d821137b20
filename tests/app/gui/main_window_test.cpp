// The main window driven offscreen on a small demo database: first start,
// filter, sort, search, delete and the settings of a second start.
#include "app/main_window.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <functional>
#include <memory>
#include <set>

#include "app/auto_hide_docks.h"
#include "app/column_filter_dialog.h"
#include "app/consistency_dialog.h"
#include "app/core/sql_text.h"
#include "app/database_folder_dialog.h"
#include "app/dataset_model.h"
#include "app/dutch_date.h"
#include "app/filter_bar.h"
#include "app/filter_date_edit.h"
#include "app/filter_panel.h"
#include "app/grid_texts.h"
#include "app/photo_pane.h"
#include "app/qt_text.h"
#include "app/query_progress.h"
#include "app/window_prompts.h"
#include "data/database_settings.h"
#include "data/tdm_karvelin.h"
#include "platform/ini_file.h"
#include "storage/dataset/query.h"
#include "storage/dataset/table.h"
#include "storage/engine/database.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/session.h"
#include "storage/format/date_time.h"
#include "tests/app/gui/window_test_database.h"
#include "views/picture_window.h"
#include "views/price_chart_pane.h"

using namespace kv;
using namespace kv::app;

namespace {

// Receives what QDesktopServices would hand to the desktop.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  explicit UrlCatcher(std::function<void(const QUrl&)> onOpen) : onOpen_(std::move(onOpen)) {}
 public slots:
  void open(const QUrl& url) { onOpen_(url); }

 private:
  std::function<void(const QUrl&)> onOpen_;
};

using kvtest::Count;

// The first field of the first row as text; "" when there is no row.
std::string Text(Database& db, const std::string& sql) {
  TQuery q(db);
  q.SetSQL(sql);
  q.Open();
  return q.IsEmpty() ? std::string() : q.Fields().at(0).AsString();
}

// Answers like ScriptedPrompts, and lets a test look around when a question
// comes.
class WatchingPrompts : public ScriptedPrompts {
 public:
  bool Confirm(const std::string& text) override {
    if (onQuestion) onQuestion();
    return ScriptedPrompts::Confirm(text);
  }
  std::function<void()> onQuestion;
};

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir settings_, data_;
  ScriptedPrompts prompts_;
  std::unique_ptr<data::TdmKarvelin> dm_;

  std::unique_ptr<TfrmIOZ> NewWindow() {
    auto w = std::make_unique<TfrmIOZ>(*dm_, prompts_);
    w->show();
    QApplication::processEvents();
    return w;
  }

  void ClearSettings() { QDir(settings_.path()).removeRecursively(); }
  Database& database() { return dm_->db_Karvelin(); }

 private slots:
  void initTestCase() {
    QVERIFY(settings_.isValid() && data_.isValid());
    // The registry file lives under the settings folder of this run only.
    qputenv("XDG_CONFIG_HOME", settings_.path().toUtf8());
    kvtest::MakeWindowTestDatabase(data_.path().toStdString(), 60, 2);
    // The data module reads its settings from this run's folder only.
    dm_ = std::make_unique<data::TdmKarvelin>(prompts_);
    dm_->SetWorkingDir(data_.path().toStdString() + "/");
  }

  void init() {
    ClearSettings();
    prompts_.messages.clear();
    prompts_.questions.clear();
    prompts_.answer = true;
  }

  void cleanupTestCase() { dm_.reset(); }

  void firstStart() {
    auto w = NewWindow();
    QCOMPARE(w->pos(), QPoint(30, 30));
    QDate today = QDate::currentDate();
    FilterPanel* f = w->Filter();
    QCOMPARE(f->cxDateFrom->Value(), QDate(today.year(), today.month(), 1));
    QCOMPARE(f->cxDateCTill->Value(), QDate(today.year(), today.month(), today.daysInMonth()));
    QVERIFY(f->btnFilterCancel->isChecked());
    QCOMPARE(w->StatusText(0), QString("Objecten: 60"));
    QCOMPARE(w->StatusText(1),
             QString("Advertenties: %1").arg(Count(database(), "select count(*) from IOZ_txt")));
    QCOMPARE(w->StatusText(2),
             QString("Foto's: %1").arg(Count(database(), "select count(*) from IOZ_img")));
    QCOMPARE(w->StatusText(3), QString("Filter: Niet actief"));
    QCOMPARE(w->StatusText(4), "Lokaal: " + data_.path() + "/");
    QCOMPARE(w->ObjectModel()->rowCount(), 60);
    QVERIFY(prompts_.questions.isEmpty());
  }

  // "Filter aan" with a place range and no dates; a quote in a typed text
  // stays a character of the text.
  void filterOn() {
    auto w = NewWindow();
    FilterPanel* f = w->Filter();
    for (FilterDateEdit* e : {f->cxDateFrom, f->cxDateTill, f->cxDateLFrom, f->cxDateLTill,
                              f->cxDateCFrom, f->cxDateCTill})
      e->Clear();
    f->edtPlaceFrom->setText("a");
    f->edtPlaceTill->setText("b");
    f->btnFilter->click();
    QCOMPARE(QString::fromStdString(w->QueryParts().where),
             QString(" where ifnull(place then '' else place) between 'A' and 'Bzz' and "
                     "ifnull(street_nr then '' else lower(street_nr)) between '' and 'zz' and "
                     "ifnull(zipcode then '' else zipcode) between '' and 'zz'"));
    Database& db = database();
    int64_t expected =
        Count(db, "select count(*) from ioz_addinfo where place >= 'A' and place <= 'Bzz'");
    QVERIFY(expected > 0 && expected < 60);
    QCOMPARE(w->ObjectModel()->rowCount(), int(expected));
    QCOMPARE(w->StatusText(3), QString("Filter: Actief ( %1 objecten)").arg(expected));

    // Typing in the panel releases the filter at once.
    QTest::keyClick(f->edtStreetfrom, Qt::Key_X);
    QVERIFY(f->btnFilterCancel->isChecked());
    QCOMPARE(w->ObjectModel()->rowCount(), 60);
    f->edtStreetfrom->clear();

    // A date edit releases it only when its date changes: a click or a copy
    // changes nothing. An empty edit steps from today; a new from date is
    // the till date too.
    f->btnFilter->click();
    QVERIFY(f->btnFilter->isChecked());
    QTest::mouseClick(f->cxDateLFrom, Qt::LeftButton);
    f->cxDateLFrom->selectAll();
    QTest::keyClick(f->cxDateLFrom, Qt::Key_C, Qt::ControlModifier);
    QVERIFY(f->btnFilter->isChecked());
    const QDate today = QDate::currentDate();
    QTest::keyClick(f->cxDateLFrom, Qt::Key_Up);
    QVERIFY(f->btnFilterCancel->isChecked());
    QCOMPARE(f->cxDateLFrom->Value(), today);
    QCOMPARE(f->cxDateLTill->Value(), today);
    QTest::keyClick(f->cxDateLFrom, Qt::Key_PageUp);
    QCOMPARE(f->cxDateLFrom->Value(), today.addMonths(1));
    f->cxDateLTill->Clear();
    QTest::keyClicks(f->cxDateLTill, "05-06-2021");
    QCOMPARE(f->cxDateLTill->Value(), QDate(2021, 6, 5));
    // A short form counts once Enter ends the typing.
    f->cxDateLFrom->Clear();
    QTest::keyClicks(f->cxDateLFrom, "1-2-24");
    QVERIFY(f->cxDateLFrom->IsEmpty());
    QTest::keyClick(f->cxDateLFrom, Qt::Key_Return);
    QCOMPARE(f->cxDateLFrom->Value(), QDate(2024, 2, 1));
    QCOMPARE(f->cxDateLFrom->DisplayText(), QString("01-02-2024"));
    f->cxDateLTill->SetDate(QDate(2021, 6, 5));
    QTest::keyClicks(f->cxDateLTill, "x");  // no date character: refused
    QCOMPARE(f->cxDateLTill->DisplayText(), QString("05-06-2021"));
    // The clear button empties the edit and counts as an edit.
    f->btnFilter->click();
    auto* clear = f->cxDateLTill->findChild<QAction*>("_q_qlineeditclearaction");
    QVERIFY(clear);
    QToolButton* clearButton = nullptr;
    for (auto* b : f->cxDateLTill->findChildren<QToolButton*>())
      if (b->defaultAction() == clear) clearButton = b;
    QVERIFY(clearButton);
    clearButton->click();
    QVERIFY(f->cxDateLTill->IsEmpty());
    QVERIFY(f->btnFilterCancel->isChecked());
    for (FilterDateEdit* e : {f->cxDateLFrom, f->cxDateLTill}) e->Clear();

    // "'s-Gravenhage" and the like: from "'" up to "'zz".
    f->edtPlaceFrom->setText("'");
    f->edtPlaceTill->setText("'");
    f->edtStreetfrom->clear();
    f->edtStreettill->clear();
    f->btnFilter->click();
    int64_t quoted = Count(db, "select count(*) from ioz_addinfo where place like '''%'");
    QVERIFY(quoted > 0);
    QCOMPARE(w->ObjectModel()->rowCount(), int(quoted));
  }

  void sortOnTwoColumns() {
    auto w = NewWindow();
    w->ObjectModel()->SetSortColumns({{2, false}, {5, true}});  // Plaats up, Eerste down
    QVERIFY(QString::fromStdString(w->ObjectQuery()->SQL())
                .endsWith(" ORDER BY Place, First_Retrieved DESC NOCASE"));
    QAbstractItemModel* m = w->ObjectModel();
    for (int row = 1; row < m->rowCount(); ++row) {
      QString before = m->index(row - 1, 2).data().toString().toUpper();
      QString here = m->index(row, 2).data().toString().toUpper();
      QVERIFY2(before <= here, qPrintable(before + " > " + here));
    }
    QCOMPARE(w->StatusText(3), QString("Filter: Niet actief"));
  }

  void search() {
    auto w = NewWindow();
    Database& db = database();
    w->FindEdit()->setText("   ");
    w->FindButton()->click();
    QVERIFY(prompts_.messages.isEmpty());

    w->FindEdit()->setText("geen straat als deze");
    w->FindButton()->click();
    QCOMPARE(prompts_.messages, QStringList{"Niet gevonden"});
    QCOMPARE(w->FindButton()->text(), QString("Zoek"));

    // A quote in the search text is searched for, not taken as SQL.
    int64_t matches = Count(db, "select count(*) from ioz_addinfo where upper(key) like '%''S-%'");
    QVERIFY(matches >= 2);
    w->FindEdit()->setText("'s-");
    w->FindButton()->click();
    QCOMPARE(w->FindButton()->text(), QString("Volgende[%1]").arg(matches));
    std::string first = w->ObjectQuery()->FieldByName("Key").AsString();
    QVERIFY(QString::fromStdString(first).contains("'S-"));
    w->FindButton()->click();
    QVERIFY(w->ObjectQuery()->FieldByName("Key").AsString() != first);
    QCOMPARE(w->ObjectGrid()->currentIndex().row(), int(w->ObjectQuery()->RecNo()) - 1);
    for (int i = 2; i < matches; ++i) w->FindButton()->click();
    w->FindButton()->click();
    QCOMPARE(prompts_.messages.last(), QString("Niet gevonden"));
    QCOMPARE(w->FindButton()->text(), QString("Zoek"));
  }

  // Deleting an object removes its WOZ numbers, sold prices, adverts and
  // their pictures and properties, and nothing of any other object.
  void deleteObjectCascade() {
    auto w = NewWindow();
    Database& db = database();
    // An object with WOZ numbers or sold prices, so every kind of row goes.
    TQuery pick(db);
    pick.SetSQL(
        "select a.Key, a.Place, a.Street_nr from ioz_addinfo a join Add_Price p on "
        "p.Addinfo_id = a.Key order by a.Key");
    pick.Open();
    QVERIFY(!pick.IsEmpty());
    std::string key = pick.FieldByName("Key").AsString();
    pick.Close();

    auto own = [&](const char* table, const char* where) {
      return Count(db, std::string("select count(*) from ") + table + " where " + where);
    };
    std::string ofKey = "UPPER(Addinfo_id) = UPPER(" + QuotedText(key) + ")";
    std::string adverts =
        "select Id from IOZ_txt i join ioz_addinfo a on UPPER(i.place) = "
        "UPPER(a.place) and UPPER(i.street_nr) = UPPER(a.street_nr) where "
        "a.Key = " +
        QuotedText(key);
    int64_t objects = Count(db, "select count(*) from ioz_addinfo");
    int64_t txt = Count(db, "select count(*) from IOZ_txt");
    int64_t img = Count(db, "select count(*) from IOZ_img");
    int64_t prop = Count(db, "select count(*) from IOZ_prop");
    int64_t objNr = Count(db, "select count(*) from Add_ObjNr");
    int64_t price = Count(db, "select count(*) from Add_Price");
    int64_t ownTxt = Count(db, "select count(*) from IOZ_txt where Id in (" + adverts + ")");
    int64_t ownImg = own("IOZ_img", ("IOZ_txt_id in (" + adverts + ")").c_str());
    int64_t ownProp = own("IOZ_prop", ("IOZ_txt_id in (" + adverts + ")").c_str());
    int64_t ownObjNr = own("Add_ObjNr", ofKey.c_str());
    int64_t ownPrice = own("Add_Price", ofKey.c_str());
    QVERIFY(ownTxt > 0 && ownImg > 0 && ownProp > 0 && ownPrice > 0);

    QVERIFY(w->ObjectQuery()->Locate("Key", {key}));
    prompts_.answer = false;
    w->DeleteSelectedObjects();
    QCOMPARE(prompts_.questions, QStringList{"Delete record?"});
    QCOMPARE(Count(db, "select count(*) from ioz_addinfo"), objects);

    prompts_.answer = true;
    w->DeleteSelectedObjects();
    QCOMPARE(Count(db, "select count(*) from ioz_addinfo"), objects - 1);
    QCOMPARE(Count(db, "select count(*) from IOZ_txt"), txt - ownTxt);
    QCOMPARE(Count(db, "select count(*) from IOZ_img"), img - ownImg);
    QCOMPARE(Count(db, "select count(*) from IOZ_prop"), prop - ownProp);
    QCOMPARE(Count(db, "select count(*) from Add_ObjNr"), objNr - ownObjNr);
    QCOMPARE(Count(db, "select count(*) from Add_Price"), price - ownPrice);
    QCOMPARE(Count(db, "select count(*) from ioz_addinfo where Key = " + QuotedText(key)), 0);
    QCOMPARE(w->ObjectModel()->rowCount(), int(objects - 1));
    QCOMPARE(w->StatusText(0), QString("Objecten: %1").arg(objects - 1));

    // Several selected rows: one question for all of them.
    w->ObjectGrid()->selectRow(0);
    w->ObjectGrid()->selectionModel()->select(
        w->ObjectModel()->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    w->DeleteSelectedObjects();
    QCOMPARE(prompts_.questions.last(), QString("Delete all selected records?"));
    QCOMPARE(Count(db, "select count(*) from ioz_addinfo"), objects - 3);
  }

  // The column filter's operators, several conditions on one column (OR)
  // and conditions on several columns (AND) give the rows of the same
  // condition written by hand; values are quoted, dates compare whole days.
  void columnFilterGivesTheRowsOfItsSql() {
    auto w = NewWindow();
    Database& db = database();
    using Kind = ColumnFilterChoice::Kind;
    using Conditions = std::vector<std::pair<std::string, std::vector<ColumnFilterChoice>>>;
    // A day on which an object was first found, and the day after it.
    TQuery firstFound(db);
    firstFound.SetSQL("select First_Retrieved from ioz_addinfo where First_Retrieved is not null");
    firstFound.Open();
    const int32_t day = int32_t(firstFound.Fields().at(0).AsDateTime() / double(kMsPerDay));
    const std::string d = "'" + SqlDate(day) + "'", next = "'" + SqlDate(day + 1) + "'";
    auto onDay = [](Kind kind, int32_t from, int32_t till = 0) {
      ColumnFilterChoice c{kind, ""};
      c.fromDay = from;
      c.tillDay = till;
      return c;
    };
    struct Case {
      const char* name;
      Conditions conditions;
      std::string where;
    };
    const Case cases[] = {
        {"equal", {{"Place", {{Kind::kEquals, "almere"}}}}, "upper(place) = 'ALMERE'"},
        {"not equal", {{"Place", {{Kind::kNotEquals, "almere"}}}}, "upper(place) <> 'ALMERE'"},
        {"less", {{"Place", {{Kind::kLess, "d"}}}}, "upper(place) < 'D'"},
        {"greater", {{"Place", {{Kind::kGreater, "r"}}}}, "upper(place) > 'R'"},
        {"contains",
         {{"Street_nr", {{Kind::kContains, "straat 1"}}}},
         "upper(street_nr) like '%STRAAT 1%'"},
        {"like", {{"Street_nr", {{Kind::kLike, "k%weg _%"}}}}, "upper(street_nr) like 'K%WEG _%'"},
        {"blanks", {{"WOZ_ObjectId", {{Kind::kIsEmpty, ""}}}}, "WOZ_ObjectId is null"},
        {"non-blanks", {{"WOZ_ObjectId", {{Kind::kIsNotEmpty, ""}}}}, "WOZ_ObjectId is not null"},
        {"quote",
         {{"Place", {{Kind::kEquals, "'S-gravenhage"}}}},
         "upper(place) = '''S-GRAVENHAGE'"},
        {"quote in a contained text",
         {{"Street_nr", {{Kind::kContains, "'t zand"}}}},
         "upper(street_nr) like '%''T ZAND%'"},
        {"quote that would end the literal",
         {{"Place", {{Kind::kEquals, "x') OR ('a'='a"}}}},
         "1 = 0"},
        {"or on one column",
         {{"Place", {{Kind::kEquals, "almere"}, {Kind::kLess, "b"}, {Kind::kIsEmpty, ""}}}},
         "upper(place) = 'ALMERE' or upper(place) < 'B' or place is null"},
        {"and over columns",
         {{"Place", {{Kind::kGreater, "h"}}}, {"First_Retrieved", {onDay(Kind::kLess, day)}}},
         "upper(place) > 'H' and First_Retrieved < " + d},
        {"day equal",
         {{"First_Retrieved", {onDay(Kind::kEquals, day)}}},
         "First_Retrieved >= " + d + " and First_Retrieved < " + next},
        {"day not equal",
         {{"First_Retrieved", {onDay(Kind::kNotEquals, day)}}},
         "First_Retrieved < " + d + " or First_Retrieved >= " + next},
        {"after a day",
         {{"First_Retrieved", {onDay(Kind::kGreater, day)}}},
         "First_Retrieved >= " + next},
        {"range of days or none",
         {{"sold_on", {onDay(Kind::kDateRange, DayNumber(2019, 1, 1), day), {Kind::kIsEmpty, ""}}}},
         "(Sold_On >= '2019-01-01' and Sold_On < " + next + ") or Sold_On is null"},
    };
    const int64_t all = Count(db, "select count(*) from ioz_addinfo");
    for (const Case& c : cases) {
      for (const auto& [field, choices] : c.conditions) w->SetColumnFilter(field, choices);
      std::set<std::string> expected, shown;
      TQuery q(db);
      q.SetSQL("select Key from ioz_addinfo where " + c.where);
      for (q.Open(); !q.Eof(); q.Next()) expected.insert(q.FieldByName("Key").AsString());
      TQuery* list = w->ObjectQuery();
      list->DisableControls();
      for (list->First(); !list->Eof(); list->Next())
        shown.insert(list->FieldByName("Key").AsString());
      list->EnableControls();
      QVERIFY2(shown == expected, c.name);
      // Each case narrows the list without emptying it, but for the one
      // whose value must not match anything.
      QVERIFY2(c.where == "1 = 0" || (!expected.empty() && int64_t(expected.size()) < all), c.name);
      QCOMPARE(w->StatusText(3), QString("Filter: Actief ( %1 objecten)").arg(shown.size()));
      for (const auto& [field, choices] : c.conditions) w->SetColumnFilter(field, {});
    }
    QCOMPARE(w->StatusText(3), QString("Filter: Niet actief"));
    QCOMPARE(w->ObjectModel()->rowCount(), int(all));
  }

  // The filter bar shows the column filter while there is one; its check
  // box switches it off and on again, its button clears it. A filtered
  // column's caption is bold while the filter is on.
  void filterBar() {
    auto w = NewWindow();
    Database& db = database();
    using Kind = ColumnFilterChoice::Kind;
    FilterBar* bar = w->GridFilterBar();
    QVERIFY(bar->isHidden());
    const int all = w->ObjectModel()->rowCount();
    const int placeColumn = 2;
    w->SetColumnFilter("Place", {{Kind::kEquals, "almere"}, {Kind::kEquals, "'s-Gravenhage"}});
    const int64_t matching = Count(db,
                                   "select count(*) from ioz_addinfo where upper(place) = 'ALMERE' "
                                   "or upper(place) = '''S-GRAVENHAGE'");
    QCOMPARE(w->ObjectModel()->rowCount(), int(matching));
    QVERIFY(bar->isVisible());
    QCOMPARE(bar->Text(), QString("Plaats = 'almere' of Plaats = '''s-Gravenhage'"));
    QVERIFY(bar->EnabledBox()->isChecked());
    QVERIFY(w->ObjectModel()->ColumnFiltered(placeColumn));
    QVERIFY(w->Filter()->btnFilterCancel->isChecked());

    bar->EnabledBox()->click();
    QCOMPARE(w->ObjectModel()->rowCount(), all);
    QCOMPARE(w->StatusText(3), QString("Filter: Niet actief"));
    QVERIFY(!w->ObjectModel()->ColumnFiltered(placeColumn));
    QVERIFY(bar->isVisible());
    bar->EnabledBox()->click();
    QCOMPARE(w->ObjectModel()->rowCount(), int(matching));

    // A second column joins with "en"; a changed filter is switched on.
    bar->EnabledBox()->click();
    w->SetColumnFilter("First_Retrieved", {{Kind::kIsNotEmpty, ""}});
    QVERIFY(w->ColumnFilterOn());
    QCOMPARE(bar->Text(), QString("Eerste is niet leeg en (Plaats = 'almere' of Plaats = "
                                  "'''s-Gravenhage')"));

    // "Aanpassen..." opens the filter of a filtered column to change it.
    QCOMPARE(bar->CustomizeButton()->text(), QString("Aanpassen..."));
    int rowsShown = -1;
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<ColumnFilterDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      rowsShown = dialog->RowCount();
      dialog->RemoveCondition(1);
      dialog->accept();
    });
    w->FocusObjectRow(0);
    w->ObjectGrid()->setCurrentIndex(w->ObjectModel()->index(0, placeColumn));
    bar->CustomizeButton()->click();
    QCOMPARE(rowsShown, 2);
    QCOMPARE(bar->Text(), QString("Eerste is niet leeg en Plaats = 'almere'"));

    bar->ClearButton()->click();
    QVERIFY(bar->isHidden());
    QVERIFY(w->GridColumnFilter().Empty());
    QCOMPARE(w->ObjectModel()->rowCount(), all);
    QVERIFY(!w->ObjectModel()->ColumnFiltered(placeColumn));
  }

  // The filter dialog of a column: conditions with their operators, the
  // column's value list, days for a date column; rows without a value are
  // left out.
  void columnFilterDialog() {
    auto w = NewWindow();
    using Kind = ColumnFilterChoice::Kind;
    auto place = w->NewColumnFilterDialog(2);
    QCOMPARE(place->RowCount(), 1);
    QVERIFY(place->Row(0).value->findText("Almere") >= 0);
    place->Row(0).value->setEditText("Almere");
    const auto& second = place->AddCondition({Kind::kNotEquals, ""});
    second.op->setCurrentIndex(second.op->findData(int(Kind::kContains)));
    second.value->setEditText("dam");
    place->AddCondition({Kind::kGreater, ""});  // no value: left out
    const auto& blanks = place->AddCondition({Kind::kIsEmpty, ""});
    QVERIFY(blanks.value->isHidden());
    auto choices = place->Choices();
    QCOMPARE(choices.size(), size_t(3));
    QVERIFY(choices[0].kind == Kind::kEquals && choices[0].value == "Almere");
    QVERIFY(choices[1].kind == Kind::kContains && choices[1].value == "dam");
    QVERIFY(choices[2].kind == Kind::kIsEmpty);
    place->RemoveCondition(0);
    QCOMPARE(place->Choices().size(), size_t(2));

    ColumnFilterChoice range{Kind::kDateRange, ""};
    range.fromDay = DayNumber(2019, 1, 1);
    range.tillDay = DayNumber(2020, 6, 30);
    w->SetColumnFilter("First_Retrieved", {range});
    auto dates = w->NewColumnFilterDialog(5);
    QCOMPARE(dates->RowCount(), 1);
    QCOMPARE(dates->Row(0).day->Value(), QDate(2019, 1, 1));
    QCOMPARE(dates->Row(0).till->Value(), QDate(2020, 6, 30));
    dates->Row(0).op->setCurrentIndex(dates->Row(0).op->findData(int(Kind::kLess)));
    QVERIFY(dates->Row(0).till->isHidden());
    auto before = dates->Choices();
    QCOMPARE(before.size(), size_t(1));
    QVERIFY(before[0].kind == Kind::kLess && before[0].fromDay == DayNumber(2019, 1, 1));
  }

  // "Object Nr" edited in the grid reaches the object's own row.
  void editObjectNumber() {
    auto w = NewWindow();
    Database& db = database();
    QModelIndex cell = w->ObjectModel()->index(4, 0);
    QVERIFY(w->ObjectModel()->flags(cell) & Qt::ItemIsEditable);
    QVERIFY(!(w->ObjectModel()->flags(w->ObjectModel()->index(4, 2)) & Qt::ItemIsEditable));
    QVERIFY(w->ObjectModel()->setData(cell, "0363010000123456", Qt::EditRole));
    QCOMPARE(w->ObjectModel()->index(4, 0).data().toString(), QString("0363010000123456"));
    QCOMPARE(Count(db, "select count(*) from ioz_addinfo where WOZ_ObjectId = '0363010000123456'"),
             1);

    // "Verkocht" takes a date from its editor or as typed; other text is refused.
    QModelIndex sold = w->ObjectModel()->index(5, 8);
    QVERIFY(w->ObjectModel()->setData(sold, QDate(2024, 2, 29), Qt::EditRole));
    QCOMPARE(w->ObjectModel()->index(5, 8).data().toString(), QString("29-02-2024"));
    QVERIFY(w->ObjectModel()->setData(sold, QString("01-03-2024"), Qt::EditRole));
    QVERIFY(!w->ObjectModel()->setData(sold, QString("gisteren"), Qt::EditRole));
    QCOMPARE(w->ObjectModel()->index(5, 8).data().toString(), QString("01-03-2024"));
    QCOMPARE(Count(db, "select count(*) from ioz_addinfo where Sold_On = '2024-03-01'"), 1);
    // The editor starts from the shown text, and an empty text clears.
    QCOMPARE(sold.data(Qt::EditRole).toString(), QString("01-03-2024"));
    QVERIFY(w->ObjectModel()->setData(sold, QString(), Qt::EditRole));
    QVERIFY(w->ObjectModel()->index(5, 8).data().toString().isEmpty());
    QCOMPARE(Count(db, "select count(*) from ioz_addinfo where Sold_On = '2024-03-01'"), 0);
    QCOMPARE(w->ObjectModel()->index(5, 8).data(Qt::EditRole), QVariant(QString()));
  }

  // An edit in the grid posts its one row: the grid keeps its scroll
  // position and current row, and nothing is queried again (the object's
  // adverts, prices and pictures stay as they are).
  void editPostsOneRow() {
    auto w = NewWindow();
    QTableView* grid = w->ObjectGrid();
    DataSetModel* model = w->ObjectModel();
    const int row = 45;
    w->FocusObjectRow(row);
    grid->scrollTo(model->index(row, 0), QAbstractItemView::PositionAtTop);
    QApplication::processEvents();
    const int scroll = grid->verticalScrollBar()->value();
    QVERIFY(scroll > 0);
    const std::string key = w->ObjectQuery()->FieldByName("Key").AsString();
    // "Extra Object Nr..." follows the edited number.
    QAction* extraNumbers = nullptr;
    for (QAction* a : w->findChildren<QAction*>())
      if (a->text() == "Extra Object Nr...") extraNumbers = a;
    QVERIFY(extraNumbers);
    QVERIFY(model->setData(model->index(row, 0), QString(), Qt::EditRole));
    QVERIFY(!extraNumbers->isEnabled());
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    const uint64_t before = TQuery::StatementsRun();
    QVERIFY(model->setData(model->index(row, 0), "0363010000654321", Qt::EditRole));
    QVERIFY(model->setData(model->index(row, 8), "02-01-2024", Qt::EditRole));
    QCOMPARE(TQuery::StatementsRun() - before, uint64_t(0));
    QVERIFY(extraNumbers->isEnabled());
    QCOMPARE(resets.count(), 0);
    QCOMPARE(grid->verticalScrollBar()->value(), scroll);
    QCOMPARE(grid->currentIndex().row(), row);
    QCOMPARE(w->ObjectQuery()->FieldByName("Key").AsString(), key);
    QCOMPARE(model->index(row, 0).data().toString(), QString("0363010000654321"));
    QCOMPARE(model->index(row, 8).data().toString(), QString("02-01-2024"));
    Database& db = database();
    QCOMPARE(Text(db, "select WOZ_ObjectId from ioz_addinfo where Key = " + QuotedText(key) +
                          " and Sold_On = '2024-01-02'"),
             std::string("0363010000654321"));
  }

  void defaultLayoutAndUnknownObject() {
    auto w = NewWindow();
    w->Dock(1)->setFloating(true);
    w->Dock(3)->close();
    w->btnDefaultLayoutClick();
    QVERIFY(!w->Dock(1)->isFloating());
    QVERIFY(w->Dock(3)->isVisible());

    w->ShowAdv("GEEN PLAATSGEEN STRAAT 1");
    QCOMPARE(prompts_.messages, QStringList{"Advertentie niet gevonden"});
  }

  // The consistency dialog counts, offers the repair and repairs.
  void consistencyDialog() {
    auto w = NewWindow();
    TQuery damage(database());
    damage.SetSQL(
        "update ioz_addinfo set Sectie = null where Key in (select min(Key) from ioz_addinfo)");
    damage.ExecSQL();
    QCOMPARE(damage.RowsAffected(), int64_t(1));

    TfrmFixWoz dialog(dm_->Fixwoz(), w.get());
    QVERIFY(!dialog.Button2->isEnabled());
    for (int row = 0; row < 7; ++row) QVERIFY(dialog.CheckBox(row)->isChecked());
    dialog.btnStart->click();
    QCOMPARE(dialog.CountBox(0)->text(), QString("1"));
    QCOMPARE(dialog.CheckBox(0)->text(), QString("Repareren"));
    QVERIFY(dialog.CheckBox(0)->isChecked());
    QVERIFY(!dialog.CheckBox(1)->isChecked());  // nothing to repair there
    QVERIFY(dialog.Button2->isEnabled());
    dialog.Button2->click();
    QCOMPARE(dialog.CountBox(0)->text(), QString("0"));
    QCOMPARE(Count(database(), "select count(*) from ioz_addinfo where Sectie is null"), 0);
  }

  void settingsSurviveARestart() {
    {
      auto w = NewWindow();
      w->SetFilterOption(1);
      w->Filter()->edtPlaceFrom->setText("Alm");
      w->Filter()->edtStreettill->setText("Z'straat");
      w->Filter()->cxDateLFrom->SetDate(QDate(2021, 3, 4));
      w->Filter()->cxDateFrom->Clear();
      w->Filter()->edtZipFrom->setText("1234");
      w->move(50, 60);
      w->resize(900, 700);
      w->ObjectModel()->SetSortColumns({{3, true}});
      // The price table is never shown, but it holds the current object's
      // prices and its layout is kept.
      QVERIFY(w->PriceGrid()->isHidden());
      QCOMPARE(w->PriceGrid()->model()->rowCount(), int(w->PricePoints().size()));
      QVERIFY(w->PriceGrid()->model()->rowCount() > 0);
      w->PriceGrid()->horizontalHeader()->moveSection(1, 0);
      w->close();
    }
    // The data module saved its settings file with the window.
    QVERIFY(QFile::exists(QString::fromStdString(dm_->SettingsFile())));
    prompts_.answer = false;
    auto w = NewWindow();
    QCOMPARE(w->pos(), QPoint(50, 60));
    QCOMPARE(w->size(), QSize(900, 700));
    QCOMPARE(w->FilterOption(), 1);
    QCOMPARE(w->Filter()->edtPlaceFrom->text(), QString("Alm"));
    QCOMPARE(w->Filter()->edtStreettill->text(), QString("Z'straat"));
    QCOMPARE(w->Filter()->cxDateLFrom->Value(), QDate(2021, 3, 4));
    QVERIFY(w->Filter()->cxDateFrom->IsEmpty());
    QVERIFY(w->Filter()->edtZipFrom->text().isEmpty());  // postcodes are not kept
    QCOMPARE(w->PriceGrid()->horizontalHeader()->logicalIndex(0), 1);
    // The stored sort asks once; answered No, the list is unsorted.
    QCOMPARE(prompts_.questions, QStringList{"Sorteer criteria aanwezig. Nu sorteren?"});
    QVERIFY(w->ObjectModel()->SortColumns().empty());
    QVERIFY(!QString::fromStdString(w->ObjectQuery()->SQL()).contains("ORDER BY"));
  }

  // A panel pinned away becomes a tab at its side that slides it out over
  // the others; it stays pinned away after a close and a new start, and
  // "Standaard layout" docks it in its place again.
  void autoHidePanel() {
    {
      auto w = NewWindow();
      AutoHideDocks* docks = w->DockAutoHide();
      QDockWidget* price = w->Dock(2);
      price->findChild<QToolButton*>("btnDockPin")->click();
      QVERIFY(docks->IsAutoHidden(price));
      QVERIFY(!price->isVisible());
      QAbstractButton* tab = docks->Tab(price);
      QVERIFY(tab && tab->isVisible());
      QCOMPARE(tab->text(), QString("Prijsontwikkeling"));
      tab->click();
      QCOMPARE(docks->SlidOut(), price);
      QVERIFY(docks->SlidePanel()->isVisible());
      QVERIFY(docks->SlidePanel()->isAncestorOf(w->PriceChart()));
      QVERIFY(w->PriceChart()->isVisible());
      // A click elsewhere slides it back in.
      QTest::mouseClick(w->ObjectGrid()->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
      QVERIFY(!docks->SlidOut());
      QVERIFY(docks->SlidePanel()->isHidden());
      w->close();
    }
    auto w = NewWindow();
    AutoHideDocks* docks = w->DockAutoHide();
    QDockWidget* price = w->Dock(2);
    QVERIFY(docks->IsAutoHidden(price));
    QVERIFY(!price->isVisible());
    QVERIFY(docks->Tab(price)->isVisible());
    QVERIFY(!docks->IsAutoHidden(w->Dock(1)) && w->Dock(1)->isVisible());
    w->btnDefaultLayoutClick();
    QVERIFY(!docks->IsAutoHidden(price));
    QVERIFY(price->isVisible());
    QVERIFY(price->isAncestorOf(w->PriceChart()));

    // The slid-out panel's own pin puts it back in its place.
    docks->SetAutoHide(w->Dock(3), true);
    docks->Tab(w->Dock(3))->click();
    docks->SlidePanel()->findChild<QToolButton*>("btnDockPin")->click();
    QVERIFY(!docks->IsAutoHidden(w->Dock(3)));
    QVERIFY(w->Dock(3)->isVisible() && w->Dock(3)->isAncestorOf(w->AdvertGrid()));
    QCOMPARE(w->DockSite()->dockWidgetArea(w->Dock(3)), Qt::RightDockWidgetArea);
  }

  // A folder without tables: "Nog geen database geselecteerd!", then the
  // folder question; a chosen folder opens, a cancelled question leaves an
  // empty window that still says where it looked and closes cleanly.
  void startWithoutADatabase() {
    QTemporaryDir empty;
    const QString emptyFolder = empty.path() + "/";
    const QString demoFolder = data_.path() + "/";
    auto useFolder = [this](const QString& folder) {
      dm_->SetWorkingDir(folder.toStdString());
      dm_->SwitchDB(false, "");
    };
    useFolder(emptyFolder);
    {
      int asked = 0;
      TfrmIOZ w(*dm_, prompts_);
      w.chooseFolder = [&] {
        ++asked;
        return demoFolder;
      };
      w.show();
      QApplication::processEvents();
      QCOMPARE(prompts_.messages, QStringList{"Nog geen database geselecteerd!"});
      QCOMPARE(asked, 1);
      QCOMPARE(w.StatusText(4), "Lokaal: " + demoFolder);
      QVERIFY(w.ObjectModel()->rowCount() > 0);
      w.close();
    }
    prompts_.messages.clear();
    useFolder(emptyFolder);
    {
      TfrmIOZ w(*dm_, prompts_);
      w.chooseFolder = [] { return QString(); };
      w.show();
      QApplication::processEvents();
      QCOMPARE(prompts_.messages, QStringList{"Nog geen database geselecteerd!"});
      QCOMPARE(w.StatusText(4), "Lokaal: " + emptyFolder);
      QCOMPARE(w.ObjectModel()->rowCount(), 0);
      w.close();
    }
    useFolder(demoFolder);
  }

  // Typing in a column that is not edited finds the first row starting
  // with the typed text; a text no row starts with leaves the row alone.
  void typeToSearchAColumn() {
    auto w = NewWindow();
    QTableView* grid = w->ObjectGrid();
    const int placeColumn = 2;
    grid->setFocus();
    grid->setCurrentIndex(w->ObjectModel()->index(0, placeColumn));
    const QString first = w->ObjectModel()->index(0, placeColumn).data().toString();
    // The first place in the list that differs from the first row's.
    QString other;
    for (int row = 1; row < w->ObjectModel()->rowCount() && other.isEmpty(); ++row) {
      QString place = w->ObjectModel()->index(row, placeColumn).data().toString();
      if (!place.startsWith(first.left(3), Qt::CaseInsensitive)) other = place;
    }
    QVERIFY(!other.isEmpty());
    // Keys a loaded machine delivers slowly still make one text.
    const int interval = QApplication::keyboardInputInterval();
    QApplication::setKeyboardInputInterval(1500);
    QTest::keyClicks(grid, other.left(3).toLower());
    int row = grid->currentIndex().row();
    QVERIFY(row > 0);
    QVERIFY(w->ObjectModel()
                ->index(row, placeColumn)
                .data()
                .toString()
                .startsWith(other.left(3), Qt::CaseInsensitive));
    QCOMPARE(grid->currentIndex().column(), placeColumn);
    QCOMPARE(
        QString::fromStdString(w->ObjectQuery()->FieldByName("Place").AsString()).left(3).toLower(),
        other.left(3).toLower());
    QTest::qWait(QApplication::keyboardInputInterval() + 100);
    QTest::keyClicks(grid, "qqqq");
    QCOMPARE(grid->currentIndex().row(), row);
    QApplication::setKeyboardInputInterval(interval);
  }

  // A list query that takes a while shows its progress and lets timers and
  // painting through; a quick one shows nothing.
  void queryProgressKeepsPainting() {
    TQuery query(database());
    QProgressBar bar;
    bool timerRan = false;
    {
      QElapsedTimer started;
      started.start();
      QueryProgress progress(query, &bar);
      QVERIFY(QueryProgress::Running());
      bool abort = false;
      query.OnQueryProgress(query, 10, abort);
      // (A machine that stalls this long shows the bar at once, rightly.)
      if (started.elapsed() < 250) QVERIFY(bar.isHidden());
      QTest::qWait(350);
      QTimer::singleShot(0, [&] { timerRan = true; });
      query.OnQueryProgress(query, 40, abort);
      QVERIFY(!abort);
      QVERIFY(!bar.isHidden());
      QCOMPARE(bar.value(), 40);
      QVERIFY(timerRan);
    }
    QVERIFY(bar.isHidden());
    QVERIFY(!query.OnQueryProgress);
    QVERIFY(!QueryProgress::Running());
    QApplication::processEvents();

    // A live result reports progress on its refreshes too, after the
    // progress display that opened it has gone.
    TQuery live(database());
    live.SetSQL("select * from ioz_addinfo where place > 'A' order by place");
    live.SetRequestLive(true);
    {
      QueryProgress progress(live, &bar);
      live.Open();
    }
    live.Refresh();
    QVERIFY(live.RecordCount() > 0);
    int reports = 0;
    live.OnQueryProgress = [&reports](TQuery&, int, bool&) { ++reports; };
    live.Refresh();
    QVERIFY(reports > 0);
    const int firstRefresh = reports;
    live.Refresh();
    QVERIFY(reports > firstRefresh);
  }

  // The picture window steps through an advert's pictures without going
  // past either end, sizes itself to the picture, and keeps its position.
  void pictureWindow() {
    TQuery firstAdvert(database());
    firstAdvert.SetSQL(
        "select IOZ_txt_id from IOZ_img group by IOZ_txt_id having count(*) > 1 order by "
        "IOZ_txt_id");
    firstAdvert.Open();
    QVERIFY(!firstAdvert.IsEmpty());
    TQuery img(database());
    img.SetSQL("Select * from IOZ_img where IOZ_txt_id=:id");
    img.ParamByName("id").SetAsLargeInt(firstAdvert.Fields().at(0).AsLargeInt());
    img.Open();
    const int n = int(img.RecordCount());
    QVERIFY(n > 1);
    auto count = [n](int pos) { return QString("( %1 / %2 )").arg(pos).arg(n); };
    const std::string key = "\\Software\\Tovmar\\KarvelinTest";
    using Step = views::TfrmImg::Step;
    int imgPos = 1;
    {
      views::TfrmImg window(img, imgPos, "Kerkstraat 1/Utrecht/", key);
      window.show();
      QCOMPARE(window.windowTitle(), QString("Kerkstraat 1/Utrecht/"));
      QCOMPARE(window.CountText(), count(1));
      const QSize picture = window.PictureSize();
      QVERIFY(picture.width() > 0 && picture.height() > 0);
      QCOMPARE(window.size(), QSize(std::max(picture.width() + 35, 220), picture.height() + 65)
                                  .boundedTo(window.screen()->geometry().size()));
      // Next and prior stop at the ends.
      const std::pair<Step, int> steps[] = {{Step::kNext, 2},  {Step::kLast, n},
                                            {Step::kNext, n},  {Step::kPrior, n - 1},
                                            {Step::kFirst, 1}, {Step::kPrior, 1}};
      for (const auto& [step, pos] : steps) {
        window.DBNavigator1Click(step);
        QCOMPARE(window.CountText(), count(pos));
        QCOMPARE(int(img.RecNo()), imgPos);
      }
      window.move(40, 50);
      QTest::keyClick(&window, Qt::Key_Escape);
      QVERIFY(!window.isVisible());
    }
    views::TfrmImg again(img, imgPos, "", key);
    QCOMPARE(again.pos(), QPoint(40, 50));

    // From the main window: a double click on the photo opens it, captioned
    // with the current object's street, place and postcode.
    auto w = NewWindow();
    TQuery* obj = w->ObjectQuery();
    const QString caption = ToQt(obj->FieldByName("Street_nr").AsString()) + "/" +
                            ToQt(obj->FieldByName("Place").AsString()) + "/" +
                            ToQt(obj->FieldByName("ZipCode").AsString());
    QVERIFY(caption.size() > 4);
    QString title;
    QTimer::singleShot(0, [&title] {
      if (auto* window = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        title = window->windowTitle();
        window->accept();
      }
    });
    QVERIFY(w->Photo()->HasPicture());
    QTest::mouseDClick(w->Photo(), Qt::LeftButton);
    QCOMPARE(title, caption);
  }

  void dutchDates_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("date");
    QTest::newRow("as shown") << "05-06-2021" << QDate(2021, 6, 5);
    QTest::newRow("blanks around") << " 05-06-2021 " << QDate(2021, 6, 5);
    QTest::newRow("short") << "1-2-24" << QDate(2024, 2, 1);
    QTest::newRow("stored filter value") << "01-01-01" << QDate(2001, 1, 1);
    QTest::newRow("leap day of 2000") << "29-02-00" << QDate(2000, 2, 29);
    QTest::newRow("last century") << "31-12-99" << QDate(1999, 12, 31);
    QTest::newRow("no such day") << "31-02-2024" << QDate();
    QTest::newRow("other order") << "2024-01-01" << QDate();
    QTest::newRow("word") << "gisteren" << QDate();
  }

  void dutchDates() {
    QFETCH(QString, text);
    QFETCH(QDate, date);
    QCOMPARE(ParseDutchDate(text), date);
  }

  // Two prices first seen in one month keep a bar and a label each.
  void priceChartLabels() {
    const std::vector<QDate> days = {QDate(2021, 3, 4), QDate(2021, 3, 20), QDate(2022, 1, 5)};
    QCOMPARE(PriceChartPane::BarLabels(days), QStringList({"04-03-21", "20-03-21", "05-01-22"}));
    QCOMPARE(PriceChartPane::BarLabels({QDate(2021, 3, 4), QDate(2021, 5, 1), QDate(2022, 1, 5)}),
             QStringList({"03-21", "05-21", "01-22"}));
    PriceChartPane pane;
    pane.SetPoints({{days[0], 100}, {days[1], 200}, {days[2], 300}});
    QCOMPARE(pane.BarCount(), 3);
  }

  // The folder chooser's OK only takes a folder with tables, typed or
  // clicked.
  void folderChooser() {
    QTemporaryDir empty;
    DatabaseFolderDialog dialog(nullptr, empty.path());
    dialog.show();
    auto* box = dialog.findChild<QDialogButtonBox*>();
    QVERIFY(box);
    QAbstractButton* ok = nullptr;
    for (QAbstractButton* b : box->buttons())
      if (box->buttonRole(b) == QDialogButtonBox::AcceptRole) ok = b;
    QVERIFY(ok);
    QTRY_VERIFY(!ok->isEnabled());
    auto* edit = dialog.findChild<QLineEdit*>("fileNameEdit");
    QVERIFY(edit);
    edit->setText(data_.path());
    QTRY_VERIFY(ok->isEnabled());
    edit->setText(empty.path());
    QTRY_VERIFY(!ok->isEnabled());
    dialog.accept();  // Enter in the path box
    QVERIFY(dialog.isVisible());
    edit->setText(data_.path());
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(QDir(dialog.ChosenFolder()).canonicalPath(), QDir(data_.path()).canonicalPath());
  }

  // Another database folder (here the same tables under a name with an
  // accent) opens with the grid's layout and sort kept.
  void switchDatabaseFolder() {
    QTemporaryDir links;
    const QString accented = links.path() + QString::fromUtf8("/Woningen Bréda");
    QVERIFY(QFile::link(data_.path(), accented));
    auto w = NewWindow();
    w->ObjectGrid()->setColumnWidth(2, 123);
    w->ObjectModel()->SetSortColumns({{3, true}});
    QVERIFY(QString::fromStdString(w->ObjectQuery()->SQL()).contains("ORDER BY"));
    w->OpenLocalFolder(accented);
    QVERIFY(w->StatusText(4).startsWith("Lokaal: " + accented));
    QCOMPARE(w->StatusText(0),
             QString("Objecten: %1").arg(Count(database(), "select count(*) from ioz_addinfo")));
    QCOMPARE(w->ObjectGrid()->columnWidth(2), 123);
    QCOMPARE(w->ObjectModel()->SortColumns(), (std::vector<std::pair<int, bool>>{{3, true}}));
    QVERIFY(QString::fromStdString(w->ObjectQuery()->SQL()).contains("ORDER BY"));
    QVERIFY(w->ObjectModel()->rowCount() > 0);
    w->OpenLocalFolder(data_.path() + "/");
    QCOMPARE(w->StatusText(4), "Lokaal: " + data_.path() + "/");
  }

  // Releasing a key in a from edit of the text ranges gives the till edit
  // the whole text, whatever the key; the till edit is then changed on its
  // own.
  void tillEditsFollowTheFromEdits() {
    auto w = NewWindow();
    FilterPanel* f = w->Filter();
    const std::pair<QLineEdit*, QLineEdit*> ranges[] = {{f->edtPlaceFrom, f->edtPlaceTill},
                                                        {f->edtStreetfrom, f->edtStreettill},
                                                        {f->edtZipFrom, f->edtZipTill}};
    for (auto [from, till] : ranges) {
      till->setText("zzz");
      QTest::keyClicks(from, "Ab");
      QCOMPARE(till->text(), QString("Ab"));
      QTest::keyClicks(till, "c");
      QCOMPARE(till->text(), QString("Abc"));
      QCOMPARE(from->text(), QString("Ab"));
      QTest::keyClick(from, Qt::Key_Home);
      QCOMPARE(till->text(), QString("Ab"));
    }
  }

  // The stored sort reaches the grid while the window is first shown: that
  // does not re-query, so the list is still unsorted when the question
  // comes; answered Yes, it is sorted then.
  void noSortBeforeTheFirstShowingEnds() {
    {
      auto w = NewWindow();
      w->ObjectModel()->SetSortColumns({{3, true}});
      w->close();
    }
    WatchingPrompts prompts;
    TfrmIOZ w(*dm_, prompts);
    QString atQuestion;
    prompts.onQuestion = [&] { atQuestion = QString::fromStdString(w.ObjectQuery()->SQL()); };
    w.show();
    QApplication::processEvents();
    QCOMPARE(prompts.questions, QStringList{"Sorteer criteria aanwezig. Nu sorteren?"});
    QVERIFY(atQuestion.startsWith("SELECT Place"));
    QVERIFY2(!atQuestion.contains("ORDER BY"), qPrintable(atQuestion));
    QVERIFY(
        QString::fromStdString(w.ObjectQuery()->SQL()).endsWith(" ORDER BY Street_nr DESC NOCASE"));
  }

  // Each new current object reloads the advert list, the price chart and
  // the pictures of its first (oldest) advert; an object without adverts
  // asks for the pictures of advert 0 and shows none. "Extra Object Nr..."
  // is enabled by a WOZ number, "Verkoop informatie..." by a place.
  void currentObjectReloadsThePanes() {
    Database& db = database();
    const std::string lone = "NERGENSSTRAAT 1";
    TQuery add(db);
    add.SetSQL("insert into ioz_addinfo (Key, Street_nr, WOZ_ObjectId) values ('" + lone +
               "', 'Nergensstraat 1', '0363010000999999')");
    add.ExecSQL();
    struct Remove {
      Database& db;
      std::string key;
      ~Remove() {
        TQuery q(db);
        q.SetSQL("delete from ioz_addinfo where Key = '" + key + "'");
        q.ExecSQL();
      }
    } remove{db, lone};
    // Objects with pictures and more than one advert, so that the first
    // advert is a choice. (An empty text is stored as null, and null <> ''
    // holds in this dialect.)
    const char* withAdverts =
        " and exists (select * from IOZ_img g join IOZ_txt i on g.IOZ_txt_id = i.Id where "
        "UPPER(i.place) = UPPER(a.place) and UPPER(i.street_nr) = UPPER(a.street_nr)) and "
        "(select count(*) from IOZ_txt i where UPPER(i.place) = UPPER(a.place) and "
        "UPPER(i.street_nr) = UPPER(a.street_nr)) > 1 order by a.Key";
    const std::string withWoz =
        Text(db, std::string("select Key from ioz_addinfo a where WOZ_ObjectId is not null") +
                     withAdverts);
    const std::string withoutWoz =
        Text(db, std::string("select Key from ioz_addinfo a where (WOZ_ObjectId is null or "
                             "WOZ_ObjectId = '')") +
                     withAdverts);
    QVERIFY(!withWoz.empty() && !withoutWoz.empty());

    auto w = NewWindow();
    QAction *objNr = nullptr, *addPrice = nullptr;
    for (QAction* a : w->findChildren<QAction*>()) {
      if (a->text() == "Extra Object Nr...") objNr = a;
      if (a->text() == "Verkoop informatie...") addPrice = a;
    }
    QVERIFY(objNr && addPrice);
    struct Case {
      std::string key;
      bool objNrEnabled, addPriceEnabled;
    };
    // The object without adverts comes between two with adverts, so stale
    // panes of the one before would show.
    const Case cases[] = {{withWoz, true, true}, {lone, true, false}, {withoutWoz, false, true}};
    for (const Case& c : cases) {
      QVERIFY2(w->ObjectQuery()->Locate("Key", {c.key}), c.key.c_str());
      const std::string place = w->ObjectQuery()->FieldByName("Place").AsString();
      const std::string street = w->ObjectQuery()->FieldByName("Street_nr").AsString();
      const std::string ofObject = " from IOZ_txt where UPPER(place) = UPPER(" + QuotedText(place) +
                                   ") and UPPER(street_nr) = UPPER(" + QuotedText(street) + ")";
      QCOMPARE(int64_t(w->AdvertGrid()->model()->rowCount()),
               Count(db, "select count(*)" + ofObject));
      TQuery prices(db);
      prices.SetSQL("select distinct Price" + ofObject);
      prices.Open();
      QCOMPARE(w->PriceChart()->BarCount(), int(prices.RecordCount()));

      const std::string id = w->PictureQuery()->ParamByName("id").AsString();
      if (c.key == lone) {
        QCOMPARE(id, std::string("0"));
      } else {
        QCOMPARE(Text(db, "select Retrieved_on" + ofObject + " and Id = " + id),
                 Text(db, "select min(Retrieved_on)" + ofObject));
      }
      const int64_t pictures = Count(db, "select count(*) from IOZ_img where IOZ_txt_id = " + id);
      QCOMPARE(int64_t(w->PictureQuery()->RecordCount()), pictures);
      QCOMPARE(w->Photo()->HasPicture(), pictures > 0);
      QCOMPARE(objNr->isEnabled(), c.objNrEnabled);
      QCOMPARE(addPrice->isEnabled(), c.addPriceEnabled);
    }
  }

  // The tests below close windows: the data module writes its settings
  // file at its first close only, which settingsSurviveARestart needs.

  // "Karvelin! Website..." and the splash window's link open the WebSite
  // setting only when it is a web address; anything else is refused with a
  // message.
  void webSiteOpensOnlyWebAddresses() {
    QList<QUrl> opened;
    UrlCatcher catcher([&](const QUrl& url) { opened << url; });
    for (const char* scheme : {"http", "https", "file", "ftp", "mailto", "javascript"})
      QDesktopServices::setUrlHandler(scheme, &catcher, "open");
    const std::string ini = dm_->SettingsFile();
    struct Case {
      const char* address;
      bool opens;
    } cases[] = {{"https://www.tovmar.example/", true}, {"HTTP://www.tovmar.example/a", true},
                 {"file:///etc/passwd", false},         {"javascript:alert(1)", false},
                 {"ftp://www.tovmar.example/", false},  {"/etc/passwd", false}};
    for (const Case& c : cases) {
      opened.clear();
      prompts_.messages.clear();
      platform::IniFile(ini).WriteString("Internet", "WebSite", c.address);
      auto w = std::make_unique<TfrmIOZ>(*dm_, prompts_);
      // The splash window's link goes to the same site, as the same check
      // lets it.
      QLabel* link = nullptr;
      for (QWidget* top : QApplication::topLevelWidgets())
        if (top->objectName() == "frmWOZSplash") link = top->findChild<QLabel*>("makerLink");
      QVERIFY(link);
      emit link->linkActivated("site");
      w->show();
      QApplication::processEvents();
      QAction* action = nullptr;
      for (QAction* a : w->findChildren<QAction*>())
        if (a->text() == "Karvelin! Website...") action = a;
      QVERIFY(action);
      action->trigger();
      QCOMPARE(opened.size(), c.opens ? 2 : 0);
      QCOMPARE(prompts_.messages.size(), c.opens ? 0 : 2);
      if (c.opens) QVERIFY(opened[0] == QUrl(c.address) && opened[1] == opened[0]);
      if (!c.opens)
        QVERIFY2(prompts_.messages[0].startsWith("Het webadres "),
                 qPrintable(prompts_.messages[0]));
      w->close();
    }
    for (const char* scheme : {"http", "https", "file", "ftp", "mailto", "javascript"})
      QDesktopServices::unsetUrlHandler(scheme);
  }

  // Settings that cannot be written do not stop the close, but the person
  // is told once, with the reason.
  void failedSettingsSaveIsReported() {
    auto w = NewWindow();
    // A folder where the registry file should be.
    const QString folder = settings_.path() + "/Tovmar/Karvelin!";
    QVERIFY(QDir().mkpath(folder + "/registry.reg/x"));
    w->close();
    QCOMPARE(prompts_.messages.size(), 1);
    QVERIFY2(prompts_.messages[0].startsWith("De instellingen konden niet worden opgeslagen.\n"),
             qPrintable(prompts_.messages[0]));
    QDir(folder + "/registry.reg").removeRecursively();
    prompts_.messages.clear();
    w = NewWindow();
    w->close();
    QVERIFY(prompts_.messages.isEmpty());
  }
};

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  InstallDutchGridTexts();
  QApplication app(argc, argv);
  MainWindowTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "main_window_test.moc"
