// The viewer dies with --crash-test: it leaves one report naming a function
// of ours, the next start shows it once in the crash report dialog, and the
// start after that shows nothing.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <string>
#include <vector>

#include "app/crash_report_dialog.h"
#include "data/database_settings.h"
#include "platform/crash_handler.h"
#include "storage/engine/database.h"
#include "storage/engine/session.h"
#include "tests/app/gui/window_test_database.h"

using namespace kv;

extern char** environ;

namespace {

// Receives what QDesktopServices would hand to the desktop.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> opened;
 public slots:
  void open(const QUrl& url) { opened << url; }
};

}  // namespace

class CrashReportTest : public QObject {
  Q_OBJECT

  QTemporaryDir home_, data_;

  QString ReportFolder() const {
    return QString::fromStdString(platform::CrashHandler::CrashReportFolder("karvelin-viewer"));
  }

  // Runs the viewer on the demo folder and returns how it ended: the signal
  // that ended it, or 0 for a normal exit.
  int RunViewer(const std::vector<std::string>& extra) {
    const std::string program =
        QCoreApplication::applicationDirPath().toStdString() + "/karvelin-viewer";
    std::vector<std::string> args{program};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(data_.path().toStdString());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
      return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }

  // Starts what the program does after its window is up, clicking through
  // the dialog if one comes; returns whether one came, with its texts.
  bool StartUpShowsReport(QString* intro, QString* summary) {
    bool seen = false;
    QTimer::singleShot(0, this, [&] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(w);
        if (!dialog || dialog->objectName() != "CrashReportDialog" || !dialog->isVisible())
          continue;
        seen = true;
        *intro = dialog->findChild<QLabel*>("lblCrashIntro")->text();
        *summary = dialog->findChild<QPlainTextEdit*>("memCrashSummary")->toPlainText();
        for (QPushButton* b : dialog->findChildren<QPushButton*>())
          if (b->text() == "Rapport kopiëren" || b->text() == "Map openen") b->click();
        for (QPushButton* b : dialog->findChildren<QPushButton*>())
          if (b->text() == "Sluiten") b->click();
      }
    });
    const bool shown = app::ShowCrashReportOfLastRun(ReportFolder().toStdString(), nullptr);
    QCoreApplication::processEvents();
    return shown && seen;
  }

 private slots:
  void initTestCase() {
    QVERIFY(home_.isValid() && data_.isValid());
    // The reports and the settings of this run stay in its own folders.
    qputenv("XDG_STATE_HOME", (home_.path() + "/state").toUtf8());
    qputenv("XDG_CONFIG_HOME", (home_.path() + "/config").toUtf8());
    kvtest::MakeWindowTestDatabase(data_.path().toStdString(), 20, 3);
  }

  void crashIsReportedAtTheNextStartOnce() {
    QCOMPARE(RunViewer({"--crash-test"}), SIGSEGV);
    const QStringList reports = QDir(ReportFolder()).entryList({"crash-*"}, QDir::Files);
    QCOMPARE(reports.size(), 1);
    QVERIFY(reports[0].endsWith(".new"));
    QFile file(ReportFolder() + reports[0]);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    QVERIFY2(text.contains("Cause: SIGSEGV"), qPrintable(text));
    QVERIFY2(text.contains("Program: karvelin-viewer\nVersion: "), qPrintable(text));
    QVERIFY2(text.contains("\nQt: ") && text.contains("\nEngine: "), qPrintable(text));
    QVERIFY2(text.contains("Database: Lokaal: " + data_.path()), qPrintable(text));
    const QString stack = text.mid(text.indexOf("Stack:"));
    QVERIFY2(stack.contains("CrashOnPurpose"), qPrintable(text));
    QVERIFY2(!text.contains(QString::fromStdString(data::DefaultTablePassword())),
             qPrintable(text));

    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("file", &catcher, "open");
    QApplication::clipboard()->clear();
    QString intro, summary;
    QVERIFY(StartUpShowsReport(&intro, &summary));
    QVERIFY2(intro.startsWith("Karvelin! is de vorige keer onverwacht afgesloten."),
             qPrintable(intro));
    QVERIFY2(summary.contains("Cause: SIGSEGV"), qPrintable(summary));
    QVERIFY2(summary.contains("kv::platform::CrashOnPurpose()"), qPrintable(summary));
    QVERIFY(QApplication::clipboard()->text().contains("kv::platform::CrashOnPurpose()"));
    QCOMPARE(catcher.opened.size(), 1);
    QCOMPARE(QDir(catcher.opened[0].toLocalFile()), QDir(ReportFolder()));
    QDesktopServices::unsetUrlHandler("file");

    QVERIFY(!StartUpShowsReport(&intro, &summary));  // shown once
    QCOMPARE(QDir(ReportFolder()).entryList({"crash-*.txt"}, QDir::Files).size(), 1);
  }
};

QTEST_MAIN(CrashReportTest)
#include "crash_report_test.moc"
