#include "app/window_prompts.h"

#include <QApplication>
#include <QMessageBox>

namespace kv::app {

void MessageBoxPrompts::Message(QWidget* parent, const QString& text) {
  QMessageBox::information(parent, QApplication::applicationName(), text, QMessageBox::Ok);
}

bool MessageBoxPrompts::Confirm(QWidget* parent, const QString& text) {
  return QMessageBox::question(parent, QApplication::applicationName(), text,
                               QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

}  // namespace kv::app
