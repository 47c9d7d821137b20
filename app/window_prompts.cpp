/*
 * Answers the data module's Prompts with modal Qt dialogs. Each method converts engine texts with
 * ToQt/FromQt, titles the box with the application name and maps the pressed button back to the
 * interface's result. Dialogs belong to the window given to SetParent, or to the active window
 * when none was set or that window was destroyed, since a QPointer becomes null with its widget.
 */
#include "app/window_prompts.h"

#include <QApplication>
#include <QDialog>
#include <QInputDialog>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/qt_text.h"

namespace kv::app {

QWidget* QtPrompts::Parent() const {
  return parent_ ? parent_.data() : QApplication::activeWindow();
}

void QtPrompts::ShowMessage(const std::string& text) {
  QMessageBox::information(Parent(), QApplication::applicationName(), ToQt(text), QMessageBox::Ok);
}

bool QtPrompts::Confirm(const std::string& text) {
  return QMessageBox::question(Parent(), QApplication::applicationName(), ToQt(text),
                               QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

data::Prompts::Answer QtPrompts::ConfirmWithNoToAll(const std::string& text) {
  auto button = QMessageBox::question(Parent(), QApplication::applicationName(), ToQt(text),
                                      QMessageBox::Yes | QMessageBox::No | QMessageBox::NoToAll);
  if (button == QMessageBox::Yes) return Answer::kYes;
  // Any button other than Yes or No to All, including closing the box with Escape, counts as No.
  return button == QMessageBox::NoToAll ? Answer::kNoToAll : Answer::kNo;
}

std::optional<std::string> QtPrompts::InputBox(const std::string& caption,
                                               const std::string& prompt,
                                               const std::string& value) {
  bool ok = false;
  QString text = QInputDialog::getText(Parent(), ToQt(caption), ToQt(prompt), QLineEdit::Normal,
                                       ToQt(value), &ok);
  // Only Cancel or closing the box gives nullopt; an empty text that is confirmed is returned as
  // an empty string.
  if (!ok) return std::nullopt;
  return FromQt(text);
}

std::optional<std::string> QtPrompts::SelectDatabase(const std::vector<std::string>& names,
                                                     const std::string& current) {
  // "Selecteer Karvelin!  database": a list and "Ok"; a double click on an
  // entry is "Ok".
  QDialog dialog(Parent());
  dialog.setWindowTitle("Selecteer Karvelin!  database");
  auto* list = new QListWidget(&dialog);
  list->setObjectName("cxListBox");
  for (const std::string& n : names) list->addItem(ToQt(n));
  // With no current name the first entry is preselected; a current name missing from the list
  // leaves row -1, e.g. names {a, b} with current "c".
  int selected = current.empty() && !names.empty() ? 0 : -1;
  for (size_t i = 0; i < names.size() && !current.empty(); ++i)
    if (names[i] == current) selected = int(i);
  list->setCurrentRow(selected);
  auto* ok = new QPushButton("Ok", &dialog);
  ok->setObjectName("btnOk");
  ok->setDefault(true);
  QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
  QObject::connect(list, &QListWidget::itemDoubleClicked, ok, &QPushButton::click);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(list);
  layout->addWidget(ok, 0, Qt::AlignRight);
  dialog.exec();
  // However the dialog was closed, the selected entry is the choice.
  QListWidgetItem* item = list->currentItem();
  // Row -1, or an entry the person deselected, means no choice.
  if (!item || !item->isSelected()) return std::nullopt;
  return FromQt(item->text());
}

void QtPrompts::SetBusy(bool busy) {
  // Qt keeps a stack of override cursors, so each SetBusy(true) must be matched by one
  // SetBusy(false).
  if (busy)
    QApplication::setOverrideCursor(Qt::WaitCursor);
  else
    QApplication::restoreOverrideCursor();
}

}  // namespace kv::app
