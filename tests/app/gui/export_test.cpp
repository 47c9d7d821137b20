// The export dialog driven offscreen: its settings across a close and a new
// start (with the rules for damaged values), the naming list reordered by
// dragging with the check states going along, and the enabling rule.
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
#include <memory>

#include "platform/registry_store.h"
#include "views/export_dialog.h"

using namespace kv;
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

}  // namespace

class ExportTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir settings_;

 private slots:
  void initTestCase() {
    QVERIFY(settings_.isValid());
    qputenv("XDG_CONFIG_HOME", settings_.path().toUtf8());
  }

  void init() { QDir(settings_.path()).removeRecursively(); }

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
};

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ExportTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "export_test.moc"
