// The object detail window driven offscreen from the main window on a small
// demo database: its callers, the save question, the deletes, moving a
// picture, stepping through the list and read-only mode.
#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>

#include "app/core/sql_text.h"
#include "app/dataset_model.h"
#include "app/grid_texts.h"
#include "app/main_window.h"
#include "app/window_prompts.h"
#include "data/database_settings.h"
#include "data/tdm_karvelin.h"
#include "storage/dataset/query.h"
#include "storage/dataset/table.h"
#include "storage/engine/database.h"
#include "storage/engine/session.h"
#include "tests/app/gui/window_test_database.h"
#include "views/ask_dialog.h"
#include "views/object_detail_window.h"
#include "views/picture_window.h"

using namespace kv;
using namespace kv::app;
using kv::views::TfrmAsk;
using kv::views::TfrmWozDet;

namespace {

using kvtest::Count;

// Runs a query and returns its first column of the first row as text, or an empty string when no
// row matches; callers treat that empty result as "no such object" and check it with QVERIFY
// before going on.
std::string Text(Database& db, const std::string& sql) {
  TQuery q(db);
  q.SetSQL(sql);
  q.Open();
  return q.IsEmpty() ? std::string() : q.Fields().at(0).AsString();
}

// For statements without a result set, such as the inserts and deletes that set up or undo test
// rows.
void Exec(Database& db, const std::string& sql) {
  TQuery q(db);
  q.SetSQL(sql);
  q.ExecSQL();
}

// Every row count an object delete may touch.
struct Rows {
  // The order of these members must match the order of the counts in CountRows, since that
  // function fills them by position. The defaulted equality compares member by member, so one
  // QCOMPARE checks every table at once.
  int64_t objects, adverts, pictures, properties, objectNumbers, salePrices;
  bool operator==(const Rows&) const = default;
};

// Brace initialisation is positional: ioz_addinfo goes to objects, IOZ_txt to adverts, IOZ_img to
// pictures, IOZ_prop to properties, Add_ObjNr to objectNumbers and Add_Price to salePrices.
Rows CountRows(Database& db) {
  return {
      Count(db, "select count(*) from ioz_addinfo"), Count(db, "select count(*) from IOZ_txt"),
      Count(db, "select count(*) from IOZ_img"),     Count(db, "select count(*) from IOZ_prop"),
      Count(db, "select count(*) from Add_ObjNr"),   Count(db, "select count(*) from Add_Price")};
}

// The adverts of the object with `key`, as an SQL condition on IOZ_txt.
std::string AdvertsOf(const std::string& key) {
  // An advert belongs to an object by a case-insensitive match of place and street_nr, not by a
  // key column. Because the condition names IOZ_txt.place, it only works inside a query that
  // selects from IOZ_txt.
  return "exists (select * from ioz_addinfo a where a.Key = " + QuotedText(key) +
         " and UPPER(a.place) = UPPER(IOZ_txt.place) and UPPER(a.street_nr) = "
         "UPPER(IOZ_txt.street_nr))";
}

// The first object key with the given number of adverts (at least `min`).
std::string ObjectWithAdverts(Database& db, int min, int max) {
  // Adverts are counted with the same place and street match as AdvertsOf. BETWEEN is inclusive,
  // so (1, 1) means exactly one advert and (2, 99) means at least two. Ordering by Key returns the
  // smallest such key, or an empty string if there is none.
  return Text(db,
              "select Key from ioz_addinfo a where (select count(*) from IOZ_txt i where "
              "UPPER(i.place) = UPPER(a.place) and UPPER(i.street_nr) = UPPER(a.street_nr)) "
              "between " +
                  std::to_string(min) + " and " + std::to_string(max) + " order by Key");
}

// Runs `script` on the detail window once it is shown modally, and closes
// it with "Sluiten" unless the script closed it.
void OnDetailWindow(std::function<void(TfrmWozDet&)> script) {
  // A zero timeout only fires once an event loop runs. That happens inside the modal loop started
  // by the caller's next action, so this must be armed before the window is opened. If the active
  // modal widget is not a detail window, the script is skipped, and the caller's later checks fail
  // on their unset values.
  QTimer::singleShot(0, [script] {
    auto* window = qobject_cast<TfrmWozDet*>(QApplication::activeModalWidget());
    if (!window) return;
    script(*window);
    // The script may already have closed the window, for example after deleting an object's last
    // advert, so "Sluiten" is only clicked while it is still shown.
    if (window->isVisible()) window->Button1->click();
  });
}

// Answers the save question whenever it comes, counting how often it does.
class AskAnswerer {
 public:
  // Polls every 5 ms because the question can appear at any point inside nested modal loops. The
  // timer lives with this object, so answering stops when it goes out of scope at the end of a
  // case.
  AskAnswerer(bool yes, bool askNoMore) {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this, yes, askNoMore] {
      auto* ask = qobject_cast<TfrmAsk*>(QApplication::activeModalWidget());
      if (!ask) return;
      ++asked;
      // The "ask no more" box is set before the button is clicked, so the choice goes with the
      // answer.
      ask->chkEditAsk->setChecked(askNoMore);
      ask->findChild<QPushButton*>(yes ? "btnYes" : "btnNo")->click();
    });
    timer_.start();
  }
  int asked = 0;

 private:
  // The timeout lambda captures this, which ties the answering to the lifetime of this timer.
  QTimer timer_;
};

}  // namespace

class ObjectDetailTest : public QObject {
  Q_OBJECT

 private:
  // settings_ becomes XDG_CONFIG_HOME, so stored window settings stay out of the user's
  // configuration. data_ holds the demo database.
  QTemporaryDir settings_, data_;
  // Records every message and question and answers questions with `answer`. It is shared by dm_
  // and every main window, so checks on it see prompts from both.
  ScriptedPrompts prompts_;
  // Created in initTestCase only after the database files exist and the settings path is set.
  std::unique_ptr<data::TdmKarvelin> dm_;

  // Processing events after show lets the window finish setting itself up before a test drives it.
  // The unique_ptr disposes of it when the test function returns.
  std::unique_ptr<TfrmIOZ> NewWindow() {
    auto w = std::make_unique<TfrmIOZ>(*dm_, prompts_);
    w->show();
    QApplication::processEvents();
    return w;
  }
  Database& database() { return dm_->db_Karvelin(); }
  // Matches the action text exactly, ellipsis included. It returns nullptr when nothing matches,
  // so callers that dereference the result depend on the text staying the same.
  QAction* Action(TfrmIOZ& w, const QString& text) {
    for (QAction* a : w.findChildren<QAction*>())
      if (a->text() == text) return a;
    return nullptr;
  }

 private slots:
  void initTestCase() {
    QVERIFY(settings_.isValid() && data_.isValid());
    // Set before TdmKarvelin or any window is created, so every settings read and write goes to
    // the temporary directory.
    qputenv("XDG_CONFIG_HOME", settings_.path().toUtf8());
    kvtest::MakeWindowTestDatabase(data_.path().toStdString(), 40, 5);
    dm_ = std::make_unique<data::TdmKarvelin>(prompts_);
    dm_->SetWorkingDir(data_.path().toStdString() + "/");
  }

  void init() {
    // Each test starts with an empty settings directory. The first detail window of
    // callersOpenTheirPage therefore has no stored position and opens centred.
    QDir(settings_.path()).removeRecursively();
    prompts_.messages.clear();
    prompts_.questions.clear();
    // Questions are answered "yes" unless a test says otherwise. The deletes test relies on this
    // to confirm its deletes.
    prompts_.answer = true;
    TfrmAsk::ResetRun();
  }

  void cleanupTestCase() { dm_.reset(); }

  // Every caller opens the window on the focused object at its page; the
  // first opening is 800 by 600 in the middle of the screen, and a moved
  // window opens where it was left.
  void callersOpenTheirPage() {
    auto w = NewWindow();
    Database& db = database();
    // With a WOZ number and a place, so every button of the ribbon is on.
    const std::string key = Text(
        db,
        "select Key from ioz_addinfo a where WOZ_ObjectId is not null and place is not null and "
        "(select count(*) from IOZ_txt i where UPPER(i.place) = UPPER(a.place) and "
        "UPPER(i.street_nr) = UPPER(a.street_nr)) > 1 order by Key");
    // The ribbon check below needs an object with a WOZ number, a place and more than one advert.
    // The advert double click uses row 1, the second advert, which only exists with more than one.
    QVERIFY(!key.empty());
    TQuery* obj = w->ObjectQuery();
    struct Caller {
      const char* name;
      std::function<void()> open;
      int page;
    };
    // Each caller is paired with the tab index it must open on. ShowAdv gets the key in lower
    // case, so the lookup must find the object regardless of case.
    const Caller callers[] = {
        {"object list double click",
         [&] { emit w->ObjectGrid()->doubleClicked(w->ObjectGrid()->currentIndex()); }, 0},
        {"Toon advertentie...", [&] { Action(*w, "Toon advertentie...")->trigger(); }, 0},
        {"advert list double click",
         [&] { emit w->AdvertGrid()->doubleClicked(w->AdvertGrid()->model()->index(1, 0)); }, 0},
        {"ShowAdv", [&] { w->ShowAdv(QString::fromStdString(key).toLower().toStdString()); }, 0},
        {"Extra Object Nr...", [&] { Action(*w, "Extra Object Nr...")->trigger(); }, 1},
        {"Verkoop informatie...", [&] { Action(*w, "Verkoop informatie...")->trigger(); }, 2},
    };
    // Only the first opening checks the 800 by 600 size and the centring, and then moves the
    // window to (20, 30). Every later caller expects that position, so the first entry of callers
    // is the one that sets it.
    bool first = true;
    for (const Caller& c : callers) {
      // Every caller starts from the same focused object.
      QVERIFY(obj->Locate("Key", {key}));
      const QString street = QString::fromStdString(obj->FieldByName("Street_nr").AsString());
      int page = -1, allPictures = -1;
      QString shown, title;
      QSize size;
      QPoint centre, at;
      // The script captures by reference and runs inside c.open()'s modal loop, so these values
      // are filled in when c.open() returns.
      OnDetailWindow([&](TfrmWozDet& d) {
        page = d.cxPageDet->currentIndex();
        shown = d.Field("Street_nr")->text();
        allPictures = d.cxImgGridDBLV->count();
        title = d.windowTitle();
        size = d.size();
        centre = d.geometry().center();
        if (first) d.move(20, 30);
        at = d.pos();
      });
      // The double clicks and ShowAdv are not actions; Action returns nullptr for them and the
      // enabled check is skipped.
      if (QAction* a = Action(*w, c.name)) QVERIFY(a->isEnabled());
      c.open();
      // The caller's name in the message shows which entry opened on the wrong page.
      QVERIFY2(page == c.page, c.name);
      QCOMPARE(shown, street);
      // "Alle foto's": the pictures of every advert of the object.
      QCOMPARE(int64_t(allPictures),
               Count(db,
                     "select count(*) from IOZ_img where IOZ_txt_id in (select Id from "
                     "IOZ_txt where " +
                         AdvertsOf(key) + ")"));
      QCOMPARE(title, QString("WOZ Informatie Detail scherm"));
      if (first) {
        QCOMPARE(size, QSize(800, 600));
        // Within the rounding of the two centres.
        QVERIFY((centre - w->screen()->geometry().center()).manhattanLength() <= 4);
      } else {
        QCOMPARE(at, QPoint(20, 30));
      }
      first = false;
    }
    QVERIFY(prompts_.messages.isEmpty());
    // An unknown key opens no window. It only reports one message through prompts_, which is why
    // no script is armed here.
    w->ShowAdv("GEEN OBJECT MET DEZE SLEUTEL");
    QCOMPARE(prompts_.messages, QStringList{"Advertentie niet gevonden"});
  }

  // "Sluiten" after an edit of the WOZ number asks once; "Nee" with "Deze
  // vraag niet meer stellen" cancels this and every later edit without
  // asking. A pending extra number alone asks nothing.
  void saveQuestion() {
    auto w = NewWindow();
    Database& db = database();
    const std::string key = ObjectWithAdverts(db, 1, 99);
    const std::string ofKey = " from ioz_addinfo where Key = " + QuotedText(key);
    auto wozNumber = [&] { return Text(db, "select WOZ_ObjectId" + ofKey); };
    struct Case {
      const char* typed;
      bool yes, askNoMore;
      int asked;
      const char* stored;
    };
    // Case one types 111 and answers yes: one question, and 111 is stored. Case two types 222,
    // answers no and ticks the box: one question, and 111 stays. Case three types 333: no question
    // comes even though the answerer would say yes, and the edit is discarded, so 111 stays.
    const Case cases[] = {{"111", true, false, 1, "111"},
                          {"222", false, true, 1, "111"},
                          {"333", true, false, 0, "111"}};
    for (const Case& c : cases) {
      QVERIFY(w->ObjectQuery()->Locate("Key", {key}));
      // Made per case, so its asked count starts at zero and it stops answering at the end of the
      // iteration.
      AskAnswerer answer(c.yes, c.askNoMore);
      OnDetailWindow([&](TfrmWozDet& d) {
        // Clearing first matters, because otherwise the typed digits would be added to the
        // existing number.
        d.dbedtObjId->clear();
        QTest::keyClicks(d.dbedtObjId, c.typed);
      });
      Action(*w, "Toon advertentie...")->trigger();
      QVERIFY2(answer.asked == c.asked, c.typed);
      QCOMPARE(wozNumber(), std::string(c.stored));
    }

    TfrmAsk::ResetRun();
    const int64_t numbers = Count(db, "select count(*) from Add_ObjNr");
    AskAnswerer answer(true, false);
    OnDetailWindow([&](TfrmWozDet& d) {
      // Adds a row and edits its first column through the model. Closing without "Bewaar" must
      // neither ask a question nor store the row.
      d.btnNewObjNr->click();
      QAbstractItemModel* m = d.cxGridAddobjDBTV->model();
      QVERIFY(m->setData(m->index(m->rowCount() - 1, 0), "0363"));
    });
    Action(*w, "Toon advertentie...")->trigger();
    QCOMPARE(answer.asked, 0);
    QCOMPARE(Count(db, "select count(*) from Add_ObjNr"), numbers);
    // Its own "Bewaar" stores it, under the object's key.
    OnDetailWindow([&](TfrmWozDet& d) {
      d.btnNewObjNr->click();
      QAbstractItemModel* m = d.cxGridAddobjDBTV->model();
      QVERIFY(m->setData(m->index(m->rowCount() - 1, 0), "0364"));
      d.btnSaveObjNr->click();
    });
    Action(*w, "Toon advertentie...")->trigger();
    // The stored row's Addinfo_id must be the focused object's key.
    QCOMPARE(Text(db, "select Addinfo_id from Add_ObjNr where WOZ_ObjectId = '0364'"), key);
  }

  // Deleting one of several adverts keeps the window open; deleting the
  // last one deletes the object with its extra numbers and sale rows and
  // closes it; a delete that fails half way leaves every row in place.
  void deletes() {
    auto w = NewWindow();
    Database& db = database();
    // These are the window's own datasets, so hooks set on them here also act inside the detail
    // window.
    views::DetailDataSets d = w->DetailData();

    // One of several adverts.
    std::string key = ObjectWithAdverts(db, 2, 99);
    QVERIFY(w->ObjectQuery()->Locate("Key", {key}));
    const int64_t adverts = Count(db, "select count(*) from IOZ_txt where " + AdvertsOf(key));
    bool open = false;
    int64_t id = 0;
    OnDetailWindow([&](TfrmWozDet& window) {
      // The advert's Id is read before the delete so the checks afterwards can look for its
      // pictures and properties.
      id = d.qryIOZ->FieldByName("Id").AsLargeInt();
      window.DeleteAdvertClick();
      open = window.isVisible();
    });
    Action(*w, "Toon advertentie...")->trigger();
    QVERIFY(open);
    QCOMPARE(Count(db, "select count(*) from IOZ_txt where " + AdvertsOf(key)), adverts - 1);
    const std::string ofAdvert = " where IOZ_txt_id = " + std::to_string(id);
    QCOMPARE(Count(db, "select count(*) from IOZ_img" + ofAdvert), 0);
    QCOMPARE(Count(db, "select count(*) from IOZ_prop" + ofAdvert), 0);
    // prompts_.answer is true, so this confirmation was accepted.
    QCOMPARE(prompts_.questions.last(),
             QString("Zeker weten dat u deze advertentie uit de database wilt verwijderen?"));

    // A failure after the first advert went: everything comes back, and
    // the window goes on showing the object.
    key = ObjectWithAdverts(db, 3, 99);
    QVERIFY(w->ObjectQuery()->Locate("Key", {key}));
    Rows before = CountRows(db);
    int deleted = 0;
    d.qryIOZ->AfterDelete = [&deleted](TDataSet&) {
      if (++deleted == 2) throw std::runtime_error("schijf vol");
    };
    bool failed = false;
    int shown = 0;
    OnDetailWindow([&](TfrmWozDet& window) {
      try {
        // The exception is caught here so the script can go on and check that the window stayed
        // open.
        window.btnDeleteClick();
      } catch (const std::runtime_error&) {
        failed = true;
      }
      open = window.isVisible();
      // After the failure, the grid named tvPriceGridDet must list as many rows as the object has
      // adverts in the database.
      shown = window.tvPriceGridDet->model()->rowCount();
    });
    Action(*w, "Toon advertentie...")->trigger();
    // The hook is removed once the window has closed, so the later deletes in this test run
    // without it.
    d.qryIOZ->AfterDelete = nullptr;
    QVERIFY(failed && open);
    QCOMPARE(CountRows(db), before);
    QCOMPARE(int64_t(shown), Count(db, "select count(*) from IOZ_txt where " + AdvertsOf(key)));

    // The last advert: the object goes too, with its numbers and sale rows.
    key = ObjectWithAdverts(db, 1, 1);
    QVERIFY(!key.empty());
    Exec(db, "insert into Add_ObjNr (Addinfo_id, WOZ_ObjectId) values (" + QuotedText(key) +
                 ", '0363000000000001')");
    Exec(db, "insert into Add_Price (Addinfo_id, Price) values (" + QuotedText(key) + ", '1')");
    QVERIFY(w->ObjectQuery()->Locate("Key", {key}));
    before = CountRows(db);
    const int64_t ownNumbers =
        Count(db, "select count(*) from Add_ObjNr where Addinfo_id = " + QuotedText(key));
    const int64_t ownPrices =
        Count(db, "select count(*) from Add_Price where Addinfo_id = " + QuotedText(key));
    OnDetailWindow([&](TfrmWozDet& window) {
      window.DeleteAdvertClick();
      open = window.isVisible();
    });
    Action(*w, "Toon advertentie...")->trigger();
    QVERIFY(!open);
    Rows after = CountRows(db);
    QCOMPARE(after.objects, before.objects - 1);
    QCOMPARE(after.adverts, before.adverts - 1);
    QCOMPARE(after.objectNumbers, before.objectNumbers - ownNumbers);
    QCOMPARE(after.salePrices, before.salePrices - ownPrices);
    // The main window's object list must have dropped the deleted object too.
    QCOMPARE(w->ObjectModel()->rowCount(), int(after.objects));

    // "Verwijder" on a whole object, extra numbers included.
    key = ObjectWithAdverts(db, 2, 99);
    Exec(db, "insert into Add_ObjNr (Addinfo_id, WOZ_ObjectId) values (" + QuotedText(key) +
                 ", '0363000000000002')");
    QVERIFY(w->ObjectQuery()->Locate("Key", {key}));
    const int64_t ownAdverts = Count(db, "select count(*) from IOZ_txt where " + AdvertsOf(key));
    before = CountRows(db);
    OnDetailWindow([&](TfrmWozDet& window) {
      window.btnDeleteClick();
      open = window.isVisible();
    });
    Action(*w, "Toon advertentie...")->trigger();
    QVERIFY(!open);
    after = CountRows(db);
    QCOMPARE(after.objects, before.objects - 1);
    QCOMPARE(after.adverts, before.adverts - ownAdverts);
    QCOMPARE(Count(db, "select count(*) from Add_ObjNr where Addinfo_id = " + QuotedText(key)), 0);
    QCOMPARE(Count(db, "select count(*) from ioz_addinfo where Key = " + QuotedText(key)), 0);
  }

  void movePicture_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("failSecondWrite");
    QTest::addColumn<QList<int>>("order");  // old positions, in the new order
    // Row 2 swaps with row 0, so the new order holds old positions 2, 1, 0, 3, 4. Moving row 0
    // changes nothing. When the second write fails, neither swap stays, so the old order remains.
    QTest::newRow("third of five") << 2 << false << QList<int>{2, 1, 0, 3, 4};
    QTest::newRow("the first") << 0 << false << QList<int>{0, 1, 2, 3, 4};
    QTest::newRow("second write fails") << 2 << true << QList<int>{0, 1, 2, 3, 4};
  }

  // "Verplaats naar eerste positie" swaps the pictures of the focused and
  // the first row, both or neither.
  void movePicture() {
    QFETCH(int, row);
    QFETCH(bool, failSecondWrite);
    QFETCH(QList<int>, order);
    Database& db = database();
    // The advert with the smallest Id among those with exactly five pictures. Its object is then
    // found by the same place and street match.
    const std::string advert =
        Text(db,
             "select IOZ_txt_id from IOZ_img group by IOZ_txt_id having count(*) = 5 order by "
             "IOZ_txt_id");
    QVERIFY(!advert.empty());
    const std::string key = Text(db,
                                 "select a.Key from ioz_addinfo a join IOZ_txt i on UPPER(i.place) "
                                 "= UPPER(a.place) and UPPER(i.street_nr) = UPPER(a.street_nr) "
                                 "where i.Id = " +
                                     advert);
    auto w = NewWindow();
    views::DetailDataSets d = w->DetailData();
    // Collects the picture bytes in qryImg's own order, which is the order the swap is checked
    // against.
    auto pictures = [&] {
      std::vector<std::vector<uint8_t>> all;
      for (d.qryImg->First(); !d.qryImg->Eof(); d.qryImg->Next())
        all.push_back(d.qryImg->FieldByName("Picture").AsBytes());
      return all;
    };
    QVERIFY(w->ObjectQuery()->Locate("Key", {key}));
    QVERIFY(d.qryIOZ->Locate("Id", {advert}));
    // Called after focusing the advert so that qryImg holds that advert's pictures.
    w->GetAdvDetails();
    const auto before = pictures();
    QCOMPARE(before.size(), size_t(5));
    int writes = 0;
    // A swap writes two rows. Throwing on the second BeforePost tests that the first write is
    // undone as well.
    if (failSecondWrite)
      d.tblImg->BeforePost = [&writes](TDataSet&) {
        if (++writes == 2) throw std::runtime_error("schijf vol");
      };
    bool failed = false;
    OnDetailWindow([&](TfrmWozDet& window) {
      QCOMPARE(window.cxGridFotoDetVw->count(), 5);
      try {
        window.MovePictureToFirst(row);
      } catch (const std::runtime_error&) {
        failed = true;
      }
    });
    // Opens the detail window directly; the armed script runs inside its modal loop.
    w->ShowObjectDetail(1);
    d.tblImg->BeforePost = nullptr;
    QCOMPARE(failed, failSecondWrite);
    QVERIFY(d.qryIOZ->Locate("Id", {advert}));
    w->GetAdvDetails();
    const auto after = pictures();
    QCOMPARE(after.size(), size_t(5));
    // Position i must now hold the picture that was at old position order[i].
    for (int i = 0; i < 5; ++i)
      QVERIFY2(after[size_t(i)] == before[size_t(order[i])], qPrintable(QString::number(i)));
  }

  // Previous and next step through the list without wrapping around, and
  // the window shows the object stepped to.
  void previousAndNext() {
    auto w = NewWindow();
    TQuery* obj = w->ObjectQuery();
    const int count = int(obj->RecordCount());
    QVERIFY(count > 2);
    w->FocusObjectRow(count - 2);
    const QString beforeLast = QString::fromStdString(obj->FieldByName("Street_nr").AsString());
    w->FocusObjectRow(count - 1);
    // RecNo counts from 1, so the last row has RecNo equal to the record count.
    QCOMPARE(int(obj->RecNo()), count);
    int afterNext = 0, afterPrev = 0;
    QString shown;
    OnDetailWindow([&](TfrmWozDet& d) {
      d.btnNext->click();
      afterNext = int(obj->RecNo());
      d.btnPrev->click();
      afterPrev = int(obj->RecNo());
      shown = d.Field("Street_nr")->text();
    });
    Action(*w, "Toon advertentie...")->trigger();
    // Next on the last row stays there, and Prev then moves one row back. The window must show the
    // street recorded for that row.
    QCOMPARE(afterNext, count);
    QCOMPARE(afterPrev, count - 1);
    QCOMPARE(shown, beforeLast);
  }

  // A picture larger than the screen gives a window whose frame stays in the
  // work area; its menu copies the picture and saves it.
  void pictureWindowFitsTheWorkArea() {
    Database& db = database();
    QImage large(2000, 1500, QImage::Format_RGB32);
    large.fill(Qt::darkGreen);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(large.save(&buffer, "PNG"));
    // The Remove destructor names this id literally, so the two must stay equal.
    const std::string advert = "987654";
    {
      TTable img(db, "IOZ_img");
      img.Open();
      img.Insert();
      img.FieldByName("IOZ_txt_id").SetAsLargeInt(std::stoll(advert));
      img.FieldByName("Picture").SetAsBytes(std::vector<uint8_t>(png.begin(), png.end()));
      img.Post();
    }
    // The destructor also runs when a QVERIFY returns early, so the inserted picture never stays
    // in the shared database.
    struct Remove {
      Database& db;
      ~Remove() { Exec(db, "delete from IOZ_img where IOZ_txt_id = 987654"); }
    } remove{db};
    TQuery q(db);
    q.SetSQL("Select * from IOZ_img where IOZ_txt_id=" + advert);
    q.Open();
    int imgPos = 1;
    views::TfrmImg window(q, imgPos, "Kerkstraat 1/Utrecht/3511AA", "\\Software\\KarvelinTest");
    window.show();
    // Waits until the window is exposed so its frame geometry is final before it is checked.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.PictureSize(), QSize(2000, 1500));
    // The whole frame, not just the client area, must fit in the available geometry.
    QVERIFY(window.screen()->availableGeometry().contains(window.frameGeometry()));
    QVERIFY(window.windowFlags().testFlag(Qt::Tool));

    QStringList entries;
    for (QAction* a : window.FormMenu()->actions()) entries << a->text();
    // The order matters, because entry 0 is triggered below as the copy command.
    QCOMPARE(entries, QStringList({"&Copy", "Export"}));
    QApplication::clipboard()->clear();
    window.FormMenu()->actions().at(0)->trigger();
    QCOMPARE(QApplication::clipboard()->image().size(), QSize(2000, 1500));
    QTemporaryDir dir;
    const QString file = dir.filePath("foto.png");
    QVERIFY(window.SavePicture(file));
    // Reading the file back at 2000 by 1500 shows that the full picture was saved, not the scaled
    // view.
    QCOMPARE(QImage(file).size(), QSize(2000, 1500));
  }

  // Read-only mode: the WOZ number and the advert text cannot be edited.
  void readOnlyMode() {
    auto w = NewWindow();
    // Set before opening. The typed "9" must change nothing, so the armed answerer must never be
    // asked.
    w->ReadOnlyMode = true;
    bool readOnly = false, textEnabled = true;
    AskAnswerer answer(true, false);
    OnDetailWindow([&](TfrmWozDet& d) {
      readOnly = d.dbedtObjId->isReadOnly();
      textEnabled = d.dbText->isEnabled();
      QTest::keyClicks(d.dbedtObjId, "9");
    });
    Action(*w, "Toon advertentie...")->trigger();
    QVERIFY(readOnly);
    QVERIFY(!textEnabled);
    QCOMPARE(answer.asked, 0);
  }
};

int main(int argc, char** argv) {
  // Falls back to the offscreen platform only when none is chosen, so the tests run without a
  // display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  InstallDutchGridTexts();
  QApplication app(argc, argv);
  ObjectDetailTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "object_detail_test.moc"
