#include "app/karvelin_application.h"

#include <QMessageBox>
#include <QTimer>

#include "app/qt_text.h"
#include "app/query_progress.h"
#include "storage/engine/engine_error.h"

namespace kv::app {

std::function<void(const QString&)> KarvelinApplication::showError = [](const QString& text) {
  QMessageBox::critical(QApplication::activeWindow(), QApplication::applicationName(), text);
};

QString ErrorText(const std::exception& e) {
  if (auto* engine = dynamic_cast<const EngineError*>(&e)) return ToQt(engine->Display());
  return ToQt(e.what());
}

KarvelinApplication::KarvelinApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool KarvelinApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    ReportError(ErrorText(e));
  } catch (...) {
    ReportError("Onbekende fout");
  }
  return false;
}

void KarvelinApplication::ReportError(const QString& text) {
  // While a list query lets paint events through, a message box would let
  // input back in under the running statement: it waits for the query.
  if (QueryProgress::Running()) {
    QTimer::singleShot(200, qApp, [text] { ReportError(text); });
    return;
  }
  showError(text);
}

}  // namespace kv::app
