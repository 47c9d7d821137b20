// The export dialog driven offscreen: its settings across a close and a new
// start (with the rules for damaged values), the naming list reordered by
// dragging with the check states going along, and the enabling rule. Then
// "Export gegevens" on the main window over a small demo database: the
// dialog, the save dialog, the filter panel's ranges, the summary, cancel
// from the progress window and the failures.
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "app/filter_date_edit.h"
#include "app/filter_panel.h"
#include "app/main_window.h"
#include "app/window_prompts.h"
#include "data/database_settings.h"
#include "data/tdm_karvelin.h"
#include "platform/registry_store.h"
#include "storage/dataset/query.h"
#include "storage/engine/database.h"
#include "storage/engine/session.h"
#include "tests/app/gui/window_test_database.h"
#include "views/export/data_export.h"
#include "views/export_dialog.h"
#include "views/export_progress.h"

using namespace kv;
using namespace kv::app;
using kv::views::TfrmExportProgress;
using kv::views::TfrmIOZExport;

namespace {

const std::string kSettingsKey = "\\Software\\Tovmar\\KarvelinViewer";
const std::string kExportKey = kSettingsKey + "\\IOZ\\export";

QStringList Items(const TfrmIOZExport& d) {
  QStringList texts;
  for (int i = 0; i < d.chkBox->count(); ++i) texts << d.chkBox->item(i)->text();
  return texts;
}

QStringList Checked(const TfrmIOZExport& d) {
  QStringList texts;
  for (int i = 0; i < d.chkBox->count(); ++i)
    if (d.chkBox->item(i)->checkState() == Qt::Checked) texts << d.chkBox->item(i)->text();
  return texts;
}

// Points of the naming list: on an item's text, and on its check box.
QPoint TextOf(const TfrmIOZExport& d, int row) {
  const QRect r = d.chkBox->visualItemRect(d.chkBox->item(row));
  return QPoint(r.left() + r.width() / 2, r.center().y());
}

QPoint CheckBoxOf(const TfrmIOZExport& d, int row) {
  const QRect r = d.chkBox->visualItemRect(d.chkBox->item(row));
  return QPoint(r.left() + 6, r.center().y());
}

// Presses the left button at `from`, moves with it held through `via` and
// releases it at the last point, as a hand on the mouse does.
void Drag(TfrmIOZExport& d, QPoint from, const std::vector<QPoint>& via) {
  QWidget* viewport = d.chkBox->viewport();
  QTest::mousePress(viewport, Qt::LeftButton, {}, from);
  for (const QPoint& p : via) {
    QMouseEvent move(QEvent::MouseMove, p, viewport->mapToGlobal(p), Qt::NoButton, Qt::LeftButton,
                     {});
    QApplication::sendEvent(viewport, &move);
  }
  QTest::mouseRelease(viewport, Qt::LeftButton, {}, via.empty() ? from : via.back());
}

using kvtest::Count;

// Lines of a CSV file that has no line breaks inside its values.
int LineCount(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return -1;
  return int(f.readAll().count("\r\n"));
}

// Runs `script` on the export dialog once it is shown modally, then presses
// "Exporteer" unless the script closed it.
void OnExportDialog(std::function<void(TfrmIOZExport&)> script) {
  QTimer::singleShot(0, [script] {
    auto* d = qobject_cast<TfrmIOZExport*>(QApplication::activeModalWidget());
    if (!d) return;
    script(*d);
    if (d->isVisible()) d->btnOk->click();
  });
}

}  // namespace

class ExportTest : public QObject {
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
  Database& database() { return dm_->db_Karvelin(); }
  static QAction* ExportAction(TfrmIOZ& w) {
    for (QAction* a : w.findChildren<QAction*>())
      if (a->text() == "Export gegevens") return a;
    return nullptr;
  }

 private slots:
  void initTestCase() {
    QVERIFY(settings_.isValid() && data_.isValid());
    qputenv("XDG_CONFIG_HOME", settings_.path().toUtf8());
    kvtest::MakeWindowTestDatabase(data_.path().toStdString(), 30, 2);
    dm_ = std::make_unique<data::TdmKarvelin>(prompts_);
    dm_->SetWorkingDir(data_.path().toStdString() + "/");
  }

  void init() {
    QDir(settings_.path()).removeRecursively();
    prompts_.messages.clear();
    prompts_.questions.clear();
  }

  void cleanupTestCase() { dm_.reset(); }

  // First use: everything as designed with "Uniek nummer" checked. The
  // choices made are stored by SaveSet under their names and types and come
  // back in a new dialog, the format excepted.
  void settingsSurviveACloseAndANewStart() {
    {
      TfrmIOZExport d(kSettingsKey);
      QCOMPARE(Items(d), QStringList({"Uniek nummer", "WOZ Object nr", "Plaats", "Straat"}));
      QCOMPARE(Checked(d), QStringList{"Uniek nummer"});
      QCOMPARE(d.rdAdv->checkedId(), 0);
      QCOMPARE(d.rdFormat->checkedId(), 0);
      QVERIFY(!d.chkTxt->isChecked() && !d.chkImg->isChecked() && !d.chkKenm->isChecked());
      d.rdAdv->button(1)->setChecked(true);
      d.rdFormat->button(1)->setChecked(true);
      d.chkImg->setChecked(true);
      d.chkKenm->setChecked(true);
      d.chkBox->item(2)->setCheckState(Qt::Checked);
      d.show();
      Drag(d, TextOf(d, 2), {TextOf(d, 1), TextOf(d, 0)});
      d.SaveSet();
    }
    platform::RegistryStore reg;
    QVERIFY(reg.OpenKey(kExportKey, false));
    QCOMPARE(reg.ReadString("photoName"),
             std::string("Plaats,\"Uniek nummer\",\"WOZ Object nr\",Straat"));
    QCOMPARE(reg.ReadInteger("exp_adv"), 1);
    QCOMPARE(reg.ReadInteger("exp_img"), 1);
    QCOMPARE(reg.ReadInteger("exp_txt"), 0);
    QCOMPARE(reg.ReadInteger("pn_Plaats"), 1);
    QCOMPARE(reg.ReadInteger("pn_pos_Plaats"), 0);
    QCOMPARE(reg.ReadInteger("pn_pos_Straat"), 3);
    QVERIFY(!reg.ValueExists("exp_format") && reg.GetValueNames().size() == 13);

    TfrmIOZExport again(kSettingsKey);
    QCOMPARE(Items(again), QStringList({"Plaats", "Uniek nummer", "WOZ Object nr", "Straat"}));
    QCOMPARE(Checked(again), QStringList({"Plaats", "Uniek nummer"}));
    QCOMPARE(again.rdAdv->checkedId(), 1);
    QCOMPARE(again.rdFormat->checkedId(), 0);
    QVERIFY(again.chkImg->isChecked() && again.chkKenm->isChecked() && !again.chkTxt->isChecked());
    // What the export is told: the checked items in the list's order.
    QCOMPARE(again.Settings().namingItems, (std::vector<std::string>{"Plaats", "Uniek nummer"}));
  }

  // A damaged value costs only itself; a stored order of another length is
  // ignored; the first item value that does not read ends the reading of
  // the items and checks the first.
  void damagedSettings() {
    {
      platform::RegistryStore reg;
      QVERIFY(reg.OpenKey(kExportKey, true));
      reg.WriteString("exp_adv", "2");
      reg.WriteInteger("exp_txt", 1);
      reg.WriteString("photoName", "Straat,Plaats");
      reg.WriteBool("pn_Uniek nummer", false);
      reg.WriteInteger("pn_pos_Uniek nummer", 0);
      reg.WriteString("pn_WOZ Object nr", "ja");
      reg.WriteBool("pn_Plaats", true);
      reg.WriteInteger("pn_pos_Plaats", 2);
      reg.Flush();
    }
    TfrmIOZExport d(kSettingsKey);
    QCOMPARE(d.rdAdv->checkedId(), 0);
    QVERIFY(d.chkTxt->isChecked());
    QCOMPARE(Items(d), QStringList({"Uniek nummer", "WOZ Object nr", "Plaats", "Straat"}));
    QCOMPARE(Checked(d), QStringList{"Uniek nummer"});
  }

  // A drag from an item's text moves it to the item it is dropped on, in
  // either direction, its check state with it. A press on a check box
  // toggles it and drags nothing; a move within the thresholds is no drag.
  void dragReorders() {
    TfrmIOZExport d(kSettingsKey);
    d.chkImg->setChecked(true);
    d.SetObjectCount(12);
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    QCOMPARE(d.lblExplain->text(), QString("Uw selectie bevat : 12 objecten"));
    d.chkBox->item(1)->setCheckState(Qt::Checked);  // WOZ Object nr

    Drag(d, TextOf(d, 0), {TextOf(d, 0) + QPoint(0, 12), TextOf(d, 2)});
    QCOMPARE(Items(d), QStringList({"WOZ Object nr", "Plaats", "Uniek nummer", "Straat"}));
    QCOMPARE(Checked(d), QStringList({"WOZ Object nr", "Uniek nummer"}));

    Drag(d, TextOf(d, 3), {TextOf(d, 2), TextOf(d, 0)});
    QCOMPARE(Items(d), QStringList({"Straat", "WOZ Object nr", "Plaats", "Uniek nummer"}));

    Drag(d, CheckBoxOf(d, 0), {CheckBoxOf(d, 1), CheckBoxOf(d, 2)});
    QCOMPARE(Items(d), QStringList({"Straat", "WOZ Object nr", "Plaats", "Uniek nummer"}));
    QTest::mouseClick(d.chkBox->viewport(), Qt::LeftButton, {}, CheckBoxOf(d, 0));
    QCOMPARE(d.chkBox->item(0)->checkState(), Qt::Checked);

    // A drag starts past two pixels across, or past the system's distance
    // down or up.
    QWidget* viewport = d.chkBox->viewport();
    const QPoint start = TextOf(d, 2);
    for (auto [step, drags] :
         {std::pair{QPoint(2, 0), false}, std::pair{QPoint(3, 0), true},
          std::pair{QPoint(0, QApplication::startDragDistance()), false},
          std::pair{QPoint(0, -QApplication::startDragDistance() - 1), true}}) {
      QTest::mousePress(viewport, Qt::LeftButton, {}, start);
      QMouseEvent move(QEvent::MouseMove, start + step, viewport->mapToGlobal(start + step),
                       Qt::NoButton, Qt::LeftButton, {});
      QApplication::sendEvent(viewport, &move);
      QCOMPARE(d.AItemIndex, drags ? 2 : -1);
      QTest::mouseRelease(viewport, Qt::LeftButton, {}, start);
      QCOMPARE(d.AItemIndex, -1);
    }
    QCOMPARE(Items(d), QStringList({"Straat", "WOZ Object nr", "Plaats", "Uniek nummer"}));
  }

  // The naming list only counts when pictures or property lines are
  // exported.
  void namingListFollowsPicturesAndProperties() {
    TfrmIOZExport d(kSettingsKey);
    d.show();
    QVERIFY(!d.chkBox->isEnabled());
    d.chkKenm->click();
    QVERIFY(d.chkBox->isEnabled());
    d.chkKenm->click();
    QVERIFY(!d.chkBox->isEnabled());
    d.chkImg->click();
    QVERIFY(d.chkBox->isEnabled());
  }

  // The choices of the dialog, the save dialog at the chosen format, the
  // filter panel's ranges; FExportActive while the export runs and not
  // after; the summary of the format; the list back on its object.
  void exportGegevens() {
    auto w = NewWindow();
    Database& db = database();
    QTemporaryDir out;
    w->FocusObjectRow(4);
    int filterIndex = 0;
    w->chooseExportFile = [&](int index) {
      filterIndex = index;
      return out.filePath(index == 1 ? "exp.csv" : "exp.xml");
    };
    bool activeSeen = false;
    QTimer watch;
    watch.setInterval(0);
    connect(&watch, &QTimer::timeout, [&] { activeSeen |= w->FExportActive; });
    watch.start();

    OnExportDialog([&](TfrmIOZExport& d) {
      QCOMPARE(d.lblExplain->text(), QString("Uw selectie bevat : 30 objecten"));
      d.chkImg->setChecked(true);
    });
    ExportAction(*w)->trigger();
    QCOMPARE(filterIndex, 1);
    QVERIFY(activeSeen);
    QVERIFY(!w->FExportActive);
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    const int adverts = int(Count(db, "select count(*) from IOZ_txt"));
    const int pictures = int(Count(db, "select count(*) from IOZ_img"));
    QCOMPARE(LineCount(out.filePath("exp.csv")), adverts);
    QCOMPARE(prompts_.messages,
             QStringList(QString::fromStdString(views::CsvSummary({30, adverts, pictures}))));
    QCOMPARE(w->ObjectQuery()->RecNo(), 5u);

    // XML of the adverts retrieved in 2019 (the first-found range) or on
    // its last day as changed range, which adds nothing.
    FilterPanel* f = w->Filter();
    f->cxDateFrom->SetDate(QDate(2019, 1, 1));
    f->cxDateTill->SetDate(QDate(2019, 12, 31));
    f->cxDateCFrom->SetDate(QDate(2019, 12, 31));
    f->cxDateCTill->SetDate(QDate(2019, 12, 31));
    prompts_.messages.clear();
    OnExportDialog([&](TfrmIOZExport& d) {
      d.rdFormat->button(1)->setChecked(true);
      d.rdAdv->button(1)->setChecked(true);
      d.chkImg->setChecked(false);
    });
    ExportAction(*w)->trigger();
    QCOMPARE(filterIndex, 2);
    const int inRange = int(Count(db,
                                  "select count(*) from IOZ_txt where Retrieved_on >= "
                                  "'2019-01-01' and Retrieved_on <= '2019-12-31 00:00:00'"));
    QVERIFY(inRange > 0 && inRange < adverts);
    QCOMPARE(prompts_.messages,
             QStringList(QString::fromStdString(views::XmlSummary({30, inRange, 0}))));
    QFile xml(out.filePath("exp.xml"));
    QVERIFY(xml.open(QIODevice::ReadOnly));
    QCOMPARE(int(xml.readAll().count("<Advertentie ")), inRange);
  }

  // "Annuleer" in the dialog asks no file; no file chosen exports nothing;
  // "Annuleer" in the progress window stops the export without a file or
  // a summary.
  void cancelAtEachStep() {
    auto w = NewWindow();
    QTemporaryDir out;
    int asked = 0;
    QString answer;
    w->chooseExportFile = [&](int) {
      ++asked;
      return answer;
    };
    OnExportDialog([](TfrmIOZExport& d) { d.btnCancel->click(); });
    ExportAction(*w)->trigger();
    QCOMPARE(asked, 0);
    OnExportDialog([](TfrmIOZExport&) {});
    ExportAction(*w)->trigger();
    QCOMPARE(asked, 1);

    answer = out.filePath("exp.csv");
    QTimer cancel;
    cancel.setInterval(0);
    connect(&cancel, &QTimer::timeout, [&] {
      if (auto* p = w->findChild<TfrmExportProgress*>()) p->btnCancel->click();
    });
    cancel.start();
    OnExportDialog([](TfrmIOZExport&) {});
    ExportAction(*w)->trigger();
    QCOMPARE(asked, 2);
    QVERIFY(prompts_.messages.isEmpty());
    QVERIFY(!w->FExportActive);
    QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
  }

  // A file that cannot be written reaches the error handler, with the
  // export state cleared; a picture file that cannot be written ends an
  // XML export with "Foto export probleem: " and no document.
  void failures() {
    auto w = NewWindow();
    QTemporaryDir out;
    w->chooseExportFile = [&](int) { return out.filePath("missing/exp.csv"); };
    OnExportDialog([](TfrmIOZExport&) {});
    bool raised = false;
    try {
      w->btnExportClick();
    } catch (const std::runtime_error& e) {
      raised = QString(e.what()).contains("missing/exp.csv");
    }
    QVERIFY(raised);
    QVERIFY(!w->FExportActive);
    QCOMPARE(QApplication::overrideCursor(), nullptr);

    // Where the first picture file would go, a folder of that name.
    const int64_t firstAdvert = Count(database(), "select min(IOZ_txt_id) from IOZ_img");
    QVERIFY(QDir(out.path()).mkpath(QString("%1_1.jpg").arg(firstAdvert)));
    w->chooseExportFile = [&](int) { return out.filePath("exp.xml"); };
    OnExportDialog([](TfrmIOZExport& d) {
      d.rdFormat->button(1)->setChecked(true);
      d.chkImg->setChecked(true);
    });
    ExportAction(*w)->trigger();
    QCOMPARE(prompts_.messages.size(), 1);
    QVERIFY2(prompts_.messages[0].startsWith("Foto export probleem: "),
             qPrintable(prompts_.messages[0]));
    QVERIFY(!QFile::exists(out.filePath("exp.xml")));
  }

  // The dialog's settings are stored when the main window closes, not when
  // the dialog does, and a new start reads them.
  void settingsStoredWhenTheWindowCloses() {
    {
      auto w = NewWindow();
      w->chooseExportFile = [](int) { return QString(); };
      OnExportDialog([](TfrmIOZExport& d) {
        d.chkKenm->setChecked(true);
        d.rdAdv->button(2)->setChecked(true);
      });
      ExportAction(*w)->trigger();
      platform::RegistryStore reg;
      QVERIFY(!reg.KeyExists(kExportKey) ||
              (reg.OpenKey(kExportKey, false) && !reg.ValueExists("exp_ken")));
      w->close();
    }
    auto w = NewWindow();
    QVERIFY(w->ExportDialog()->chkKenm->isChecked());
    QCOMPARE(w->ExportDialog()->rdAdv->checkedId(), 2);
  }
};

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ExportTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "export_test.moc"
