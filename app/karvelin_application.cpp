#include "app/karvelin_application.h"

#include <QMessageBox>

#include "app/qt_text.h"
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
    showError(ErrorText(e));
  } catch (...) {
    showError("Onbekende fout");
  }
  return false;
}

}  // namespace kv::app
