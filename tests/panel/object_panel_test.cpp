// The object panel as a host sees it: the library loaded with dlopen, the
// data module created by its registered name, and the panel driven through
// the panel interface alone, offscreen, on a small demo database with a
// few adverts of the test's own.
#include <dlfcn.h>

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QLabel>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <memory>

#include "app/qt_text.h"
#include "app/window_prompts.h"
#include "data/tdm_karvelin.h"
#include "karvelin/woz_plugin.h"
#include "storage/dataset/table.h"
#include "storage/engine/database.h"
#include "tests/app/gui/window_test_database.h"

using namespace kv;

namespace {

QByteArray Png(QColor colour, QSize size = {40, 30}) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// Adds an advert with `pictures` and returns its Id.
int64_t AddAdvert(Database& db, const std::vector<std::string>& values, const std::string& text,
                  const std::vector<QByteArray>& pictures) {
  TTable adverts(db, "IOZ_txt");
  adverts.Open();
  adverts.Append();
  const char* fields[] = {"Site", "Place", "Street_nr", "Price", "Picture"};
  // The tables hold Windows-1252 text, as the host's values arrive.
  auto engineText = [](const std::string& s) { return app::FromQt(QString::fromStdString(s)); };
  for (int i = 0; i < 5; ++i) adverts.FieldByName(fields[i]).SetAsString(engineText(values[i]));
  adverts.FieldByName("Text").SetAsString(engineText(text));
  adverts.Post();
  const int64_t id = adverts.FieldByName("Id").AsLargeInt();
  TTable images(db, "IOZ_img");
  images.Open();
  for (const QByteArray& p : pictures) {
    images.Append();
    images.FieldByName("IOZ_txt_id").SetAsLargeInt(id);
    images.FieldByName("Picture").SetAsBytes(std::vector<uint8_t>(p.begin(), p.end()));
    images.Post();
  }
  return id;
}

const std::vector<std::string> kWithPictures = {"Funda", "Ede", "Bospad 3", "€ 250.000 k.k.",
                                                "bospad.jpg"};
const std::vector<std::string> kWithout = {"Jaap", "Ede", "Heideweg 12", "€ 199.000 k.k.", ""};

}  // namespace

class ObjectPanelTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir settings_, data_;
  app::ScriptedPrompts prompts_;
  std::unique_ptr<data::TdmKarvelin> dm_;
  void* library_ = nullptr;
  const karvelin::PanelClasses* classes_ = nullptr;
  QObject* module_ = nullptr;
  karvelin::IWozPlugin* panel_ = nullptr;
  std::unique_ptr<QWidget> host_;  // the host's window the panel is placed in
  QPointer<QWidget> frame_;        // the panel, wherever it is

  QWidget* Place() {
    QWidget* frame = panel_->GetWozPanel();
    frame_ = frame;
    frame->setParent(host_.get());
    frame->resize(500, 240);
    frame->show();
    return frame;
  }
  template <typename T>
  T* Part(const char* name) {
    T* w = frame_ ? frame_->findChild<T*>(name) : nullptr;
    if (!w) qFatal("the panel has no %s", name);
    return w;
  }
  QString Counter() { return Part<QLabel>("lblcount")->text(); }
  QString Message() { return Part<QLabel>("edtNoWoz")->text(); }
  bool MessageShown() { return Part<QLabel>("edtNoWoz")->isVisibleTo(frame_); }
  bool AdvertShown() { return Part<QWidget>("pnlObj")->isVisibleTo(frame_); }
  QString Text() { return Part<QPlainTextEdit>("dbText")->toPlainText(); }
  bool HasPicture() { return Part<QWidget>("Image")->property("hasPicture").toBool(); }
  void Show(const std::vector<std::string>& v) {
    panel_->PanelShowrecord(QString::fromStdString(v[0]), QString::fromStdString(v[1]),
                            QString::fromStdString(v[2]), QString::fromStdString(v[3]),
                            QString::fromStdString(v[4]));
  }

 private slots:
  void initTestCase() {
    QVERIFY(settings_.isValid() && data_.isValid());
    qputenv("XDG_CONFIG_HOME", settings_.path().toUtf8());
    kvtest::MakeWindowTestDatabase(data_.path().toStdString(), 10, 1);
    dm_ = std::make_unique<data::TdmKarvelin>(prompts_);
    dm_->SetWorkingDir(data_.path().toStdString() + "/");
    AddAdvert(dm_->db_Karvelin(), kWithPictures, "Vrijstaand huis aan de bosrand.",
              {Png(Qt::red), Png(Qt::green), Png(Qt::blue, {2000, 1500})});
    AddAdvert(dm_->db_Karvelin(), kWithout, "Tussenwoning zonder foto's.", {});

    // What a host does: the library by its file name, the class by its name.
    library_ = dlopen(KV_PANEL_LIBRARY, RTLD_NOW);
    QVERIFY2(library_, dlerror());
    auto classesOf = reinterpret_cast<karvelin::PanelClassesFunction>(
        dlsym(library_, karvelin::kPanelClassesSymbol));
    QVERIFY(classesOf);
    classes_ = classesOf();
    QVERIFY(classes_->Contains("TDtmWOZPlugin"));
    QVERIFY(!classes_->Contains("TfrmWozPanel"));
    QCOMPARE(classes_->Create("TDtmWOZPluginX"), nullptr);
  }

  void init() {
    host_ = std::make_unique<QWidget>();
    module_ = classes_->Create("TDtmWOZPlugin");
    QVERIFY(module_);
    panel_ = qobject_cast<karvelin::IWozPlugin*>(module_);
    QVERIFY(panel_);
    panel_->Init("/opt/host/bin/host");
  }

  void cleanup() {
    delete module_;  // frees the panel with it
    module_ = nullptr;
    panel_ = nullptr;
    host_.reset();
  }

  void cleanupTestCase() { dm_.reset(); }

  // Nothing happens before the panel is asked for: no panel, no tables.
  void lookupBeforeGetWozPanelDoesNothing() {
    Show(kWithPictures);
    QCOMPARE(module_->findChildren<QWidget*>().size(), 0);
    QWidget* frame = Place();
    // The empty first call: no message, no advert, no counter.
    QVERIFY(frame->minimumHeight() >= 190);
    QCOMPARE(Message(), QString());
    QVERIFY(MessageShown());
    QVERIFY(!AdvertShown());
    QCOMPARE(Counter(), QString("(/)"));
  }

  void lookups_data() {
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("picture");
    QTest::addColumn<QString>("counter");
    QTest::addColumn<QString>("message");
    auto list = [](const std::vector<std::string>& v) {
      QStringList l;
      for (const std::string& s : v) l << QString::fromStdString(s);
      return l;
    };
    QTest::newRow("exact") << list(kWithPictures) << true << "Vrijstaand huis aan de bosrand."
                           << true << "( 1 / 3 )"
                           << "";
    QStringList otherCase = list(kWithPictures);
    for (QString& s : otherCase) s = s.toUpper();
    otherCase[2] = "bOSPAD 3";
    QTest::newRow("other letter case")
        << otherCase << true << "Vrijstaand huis aan de bosrand." << true << "( 1 / 3 )"
        << "";
    QTest::newRow("no pictures") << list(kWithout) << true << "Tussenwoning zonder foto's." << false
                                 << "( 0 / 0 )"
                                 << "";
    QStringList unknown = list(kWithPictures);
    unknown[3] = "€ 260.000 k.k.";
    QTest::newRow("unknown") << unknown << false << "" << false << "(/)"
                             << "Advertentie niet opgehaald \\ Niet aanwezig [Bospad 3]";
  }

  void lookups() {
    QFETCH(QStringList, values);
    QFETCH(bool, found);
    QFETCH(QString, text);
    QFETCH(bool, picture);
    QFETCH(QString, counter);
    QFETCH(QString, message);
    Place();
    // From another advert, so a stale text or picture would show.
    Show(found && values[2] == "Heideweg 12" ? kWithPictures : kWithout);
    panel_->PanelShowrecord(values[0], values[1], values[2], values[3], values[4]);
    QCOMPARE(AdvertShown(), found);
    QCOMPARE(MessageShown(), !found);
    QCOMPARE(Counter(), counter);
    if (found) {
      QCOMPARE(Text(), text);
      QCOMPARE(HasPicture(), picture);
    } else {
      QCOMPARE(Message(), message);
    }
  }

  void navigatorStepsThroughPictures() {
    Place();
    Show(kWithPictures);
    QCOMPARE(Counter(), QString("( 1 / 3 )"));
    Part<QToolButton>("nbNext")->click();
    QCOMPARE(Counter(), QString("( 2 / 3 )"));
    Part<QToolButton>("nbLast")->click();
    QCOMPARE(Counter(), QString("( 3 / 3 )"));
    Part<QToolButton>("nbPrior")->click();
    QCOMPARE(Counter(), QString("( 2 / 3 )"));
    Part<QToolButton>("nbFirst")->click();
    QCOMPARE(Counter(), QString("( 1 / 3 )"));
    // The detail follows the advert: another advert starts at its first picture.
    Part<QToolButton>("nbLast")->click();
    Show(kWithout);
    QCOMPARE(Counter(), QString("( 0 / 0 )"));
    Show(kWithPictures);
    QCOMPARE(Counter(), QString("( 1 / 3 )"));
  }

  // Ctrl+C on the picture puts the shown picture on the clipboard, in
  // either letter case of the key.
  void ctrlCCopiesThePicture() {
    Place();
    host_->show();
    Show(kWithPictures);
    QWidget* image = Part<QWidget>("Image");
    QApplication::clipboard()->clear();
    QTest::keyClick(image, Qt::Key_C, Qt::ControlModifier);
    QImage copied = QApplication::clipboard()->image();
    QVERIFY(!copied.isNull());
    QCOMPARE(copied.pixelColor(5, 5), QColor(Qt::red));
    Part<QToolButton>("nbNext")->click();
    QTest::keyClick(image, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(QApplication::clipboard()->image().pixelColor(5, 5), QColor(Qt::green));
  }

  // A picture larger than the view is shrunk to fit, a small one is not
  // blown up.
  void largePicturesShrink() {
    Place();
    host_->show();
    Show(kWithPictures);
    QWidget* image = Part<QWidget>("Image");
    image->resize(144, 150);
    auto blueWidth = [&] {
      QImage shot = image->grab().toImage();
      int n = 0;
      for (int x = 0; x < shot.width(); ++x)
        if (shot.pixelColor(x, shot.height() / 2) == QColor(Qt::blue)) ++n;
      return n;
    };
    Part<QToolButton>("nbLast")->click();
    QCOMPARE(blueWidth(), 144);  // 2000 x 1500 shrunk to the view's width
    Part<QToolButton>("nbFirst")->click();
    QImage small = image->grab().toImage();
    int red = 0;
    for (int x = 0; x < small.width(); ++x)
      if (small.pixelColor(x, small.height() / 2) == QColor(Qt::red)) ++red;
    QCOMPARE(red, 40);
  }

  // Hidden, the panel ignores lookups; shown again, it refreshes its tables
  // first, so an advert the host added meanwhile is found.
  void hiddenPanelIgnoresLookupsAndFindsNewAdvertsWhenBack() {
    Place();
    Show(kWithPictures);
    panel_->PanelHide();
    QCOMPARE(frame_->parentWidget(), nullptr);
    Show(kWithout);
    QCOMPARE(Counter(), QString("( 1 / 3 )"));

    const std::vector<std::string> added = {"Pararius", "Ede", "Akkerweg 1", "€ 300.000", "a.jpg"};
    AddAdvert(dm_->db_Karvelin(), added, "Nieuw binnen.", {Png(Qt::yellow), Png(Qt::gray)});
    Place();
    Show(added);
    QVERIFY(AdvertShown());
    QCOMPARE(Text(), QString("Nieuw binnen."));
    QCOMPARE(Counter(), QString("( 1 / 2 )"));
  }

  // The full viewer opens modally on the host's database, as the hosted
  // viewer: its own caption, no way to another database, no help tab, no
  // application menu.
  void showIOZOpensTheHostedViewer() {
    QString caption;
    bool toolBarHidden = false, helpHidden = false, openDisabled = false, noAppMenu = false;
    bool modal = false;
    // Looks at the viewer once it is up, and closes it.
    QTimer poll;
    int waited = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* w = qobject_cast<QMainWindow*>(QApplication::activeModalWidget());
      if (!w || !w->isVisible()) {
        if (++waited > 400) {
          for (QWidget* top : QApplication::topLevelWidgets())
            if (qobject_cast<QMainWindow*>(top)) top->close();
        }
        return;
      }
      poll.stop();
      modal = true;
      caption = w->windowTitle();
      QWidget* tb = w->findChild<QWidget*>("tbDatabase");
      toolBarHidden = tb && !tb->isVisibleTo(w);
      auto* tabs = w->findChild<QTabWidget*>("ribbonTabs");
      helpHidden = tabs != nullptr;
      for (int i = 0; tabs && i < tabs->count(); ++i)
        if (tabs->tabText(i) == "Help") helpHidden = !tabs->isTabVisible(i);
      openDisabled = true;
      for (QAction* a : w->findChildren<QAction*>())
        if (a->text().startsWith("Verbinden met")) openDisabled = openDisabled && !a->isEnabled();
      auto* appButton = w->findChild<QToolButton*>("appButton");
      noAppMenu = appButton && !appButton->menu();
      w->close();
    });
    poll.start(25);
    panel_->ShowIOZ("NoSuchSkin");
    QVERIFY(modal);
    QCOMPARE(caption, QString("Karvelin! WOZ Database Viewer"));
    QVERIFY(toolBarHidden);
    QVERIFY(helpHidden);
    QVERIFY(openDisabled);
    QVERIFY(noAppMenu);
    QVERIFY(!QApplication::activeModalWidget());
  }
};

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ObjectPanelTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "object_panel_test.moc"
