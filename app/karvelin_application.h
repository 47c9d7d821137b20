// The application object. Its event dispatch is the program's general
// error handler: an engine error (or any other exception) that a handler
// lets through is shown in a message box as "Engine Error # code message"
// and the program goes on.
#pragma once

#include <QApplication>
#include <functional>

namespace kv::app {

class KarvelinApplication : public QApplication {
  Q_OBJECT
 public:
  KarvelinApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;

  // Shows an error the way the general handler does. Tests replace it to
  // collect the texts.
  static std::function<void(const QString&)> showError;
  // showError, once no list query is running.
  static void ReportError(const QString& text);
};

// The text the general handler shows for an exception.
QString ErrorText(const std::exception& e);

}  // namespace kv::app
