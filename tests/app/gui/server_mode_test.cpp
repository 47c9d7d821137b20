// The main window on a database served by a real kvserver on 127.0.0.1,
// beside a main window on the server's folder: "Verbinden met Database
// server..." connects it, and both show the same objects, adverts and
// counts; a WOZ number typed on the server window and an object deleted
// there (with its adverts, pictures, property lines, WOZ numbers and sale
// rows) are what the folder holds afterwards.
#include <QAction>
#include <QApplication>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>
#include <filesystem>
#include <memory>

#include "app/core/sql_text.h"
#include "app/dataset_model.h"
#include "app/main_window.h"
#include "app/window_prompts.h"
#include "data/tdm_karvelin.h"
#include "storage/dataset/query.h"
#include "storage/engine/database.h"
#include "tests/app/gui/window_test_database.h"
#include "tests/remote/server_process.h"

using namespace kv;
using namespace kv::app;

namespace {

using kvtest::Count;

// Answers the server address when asked for it.
class ServerPrompts : public ScriptedPrompts {
 public:
  std::optional<std::string> InputBox(const std::string& caption, const std::string& prompt,
                                      const std::string& value) override {
    ScriptedPrompts::InputBox(caption, prompt, value);
    return address;
  }
  std::optional<std::string> address;
};

// Every cell of the first `rows` rows of a grid's model, as shown.
QStringList Cells(QAbstractItemModel* model, int rows) {
  QStringList out;
  for (int r = 0; r < std::min(rows, model->rowCount()); ++r)
    for (int c = 0; c < model->columnCount(); ++c) out << model->index(r, c).data().toString();
  return out;
}

}  // namespace

class ServerModeTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir settings_, data_, serverDir_;
  ScriptedPrompts localPrompts_;
  ServerPrompts serverPrompts_;
  std::unique_ptr<kvtest::ServerProcess> server_;
  std::unique_ptr<data::TdmKarvelin> local_, remote_;

 private slots:
  void initTestCase() {
    QVERIFY(settings_.isValid() && data_.isValid() && serverDir_.isValid());
    qputenv("XDG_CONFIG_HOME", settings_.path().toUtf8());
    const std::string folder = data_.path().toStdString() + "/";
    kvtest::MakeWindowTestDatabase(folder, 60, 1);
    server_ = std::make_unique<kvtest::ServerProcess>(
        serverDir_.path().toStdString(),
        kvtest::ServerConfigText(
            folder, {"Karvelin MirqoTal demo: write", "Karvelin! BrelNusa! demo: read"}));
    local_ = std::make_unique<data::TdmKarvelin>(localPrompts_);
    local_->SetWorkingDir(folder);
    remote_ = std::make_unique<data::TdmKarvelin>(serverPrompts_);
    remote_->SetWorkingDir(folder);
  }

  void cleanupTestCase() {
    remote_.reset();
    local_.reset();
    server_.reset();
  }

  void sameObjectsEditsAndDeletes() {
    TfrmIOZ onFolder(*local_, localPrompts_);
    onFolder.show();
    TfrmIOZ onServer(*remote_, serverPrompts_);
    onServer.show();
    QApplication::processEvents();
    QCOMPARE(onServer.StatusText(4), "Lokaal: " + data_.path() + "/");

    // The ribbon's server command: the address typed, its one database taken.
    serverPrompts_.address = "127.0.0.1:" + std::to_string(server_->Port());
    QAction* connect = nullptr;
    for (QAction* a : onServer.findChildren<QAction*>())
      if (a->text() == "Verbinden met Database server...") connect = a;
    QVERIFY(connect);
    connect->trigger();
    QApplication::processEvents();
    QVERIFY2(serverPrompts_.messages.isEmpty(), qPrintable(serverPrompts_.messages.join("\n")));
    QCOMPARE(onServer.StatusText(4), QString("Server: demo"));
    QVERIFY(remote_->db_Karvelin().Remote());

    // The same list, counts and adverts of the current object.
    int objects = onFolder.ObjectModel()->rowCount();
    QVERIFY(objects > 50);
    QCOMPARE(onServer.ObjectModel()->rowCount(), objects);
    QCOMPARE(Cells(onServer.ObjectModel(), objects), Cells(onFolder.ObjectModel(), objects));
    for (int panel : {0, 1, 2, 3}) QCOMPARE(onServer.StatusText(panel), onFolder.StatusText(panel));
    for (TfrmIOZ* w : {&onFolder, &onServer}) {
      w->FocusObjectRow(7);
      QApplication::processEvents();
    }
    QVERIFY(onFolder.AdvertGrid()->model()->rowCount() > 0);
    QCOMPARE(Cells(onServer.AdvertGrid()->model(), 100),
             Cells(onFolder.AdvertGrid()->model(), 100));

    // A WOZ number typed in the server window's list is on the folder.
    Database& folder = local_->db_Karvelin();
    QVERIFY(onServer.ObjectModel()->setData(onServer.ObjectModel()->index(4, 0), "0363010000777777",
                                            Qt::EditRole));
    QCOMPARE(Count(folder,
                   "select count(*) from ioz_addinfo where WOZ_ObjectId = "
                   "'0363010000777777'"),
             1);
    onFolder.btnRefreshClick();
    QCOMPARE(onFolder.ObjectModel()->index(4, 0).data().toString(), QString("0363010000777777"));

    // An object with sale rows deleted on the server window: everything of
    // it is gone from the folder, and nothing else.
    TQuery pick(folder);
    pick.SetSQL(
        "select a.Key from ioz_addinfo a join Add_Price p on p.Addinfo_id = a.Key order by "
        "a.Key");
    pick.Open();
    QVERIFY(!pick.IsEmpty());
    const std::string key = pick.FieldByName("Key").AsString();
    pick.Close();
    const std::string adverts =
        "select Id from IOZ_txt i join ioz_addinfo a on UPPER(i.place) = UPPER(a.place) and "
        "UPPER(i.street_nr) = UPPER(a.street_nr) where a.Key = " +
        QuotedText(key);
    const std::string ofKey = " where UPPER(Addinfo_id) = UPPER(" + QuotedText(key) + ")";
    int64_t txt = Count(folder, "select count(*) from IOZ_txt");
    int64_t img = Count(folder, "select count(*) from IOZ_img");
    int64_t price = Count(folder, "select count(*) from Add_Price");
    int64_t ownTxt = Count(folder, "select count(*) from IOZ_txt where Id in (" + adverts + ")");
    int64_t ownImg =
        Count(folder, "select count(*) from IOZ_img where IOZ_txt_id in (" + adverts + ")");
    int64_t ownPrice = Count(folder, "select count(*) from Add_Price" + ofKey);
    QVERIFY(ownTxt > 0 && ownImg > 0 && ownPrice > 0);
    QVERIFY(onServer.ObjectQuery()->Locate("Key", {key}));
    onServer.DeleteSelectedObjects();
    QCOMPARE(serverPrompts_.questions.last(), QString("Delete record?"));
    QCOMPARE(Count(folder, "select count(*) from ioz_addinfo"), int64_t(objects - 1));
    QCOMPARE(Count(folder, "select count(*) from IOZ_txt"), txt - ownTxt);
    QCOMPARE(Count(folder, "select count(*) from IOZ_img"), img - ownImg);
    QCOMPARE(Count(folder, "select count(*) from Add_Price"), price - ownPrice);
    QCOMPARE(Count(folder, "select count(*) from Add_ObjNr" + ofKey), int64_t(0));
    QCOMPARE(onServer.ObjectModel()->rowCount(), objects - 1);
    QCOMPARE(onServer.StatusText(0), QString("Objecten: %1").arg(objects - 1));
    QVERIFY2(serverPrompts_.messages.isEmpty(), qPrintable(serverPrompts_.messages.join("\n")));
  }
};

QTEST_MAIN(ServerModeTest)
#include "server_mode_test.moc"
