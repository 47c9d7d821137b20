// How the main window talks to the person: information boxes and Yes/No
// questions. The program shows message boxes; tests put scripted answers
// in their place and read what was said.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace kv::app {

class WindowPrompts {
 public:
  virtual ~WindowPrompts() = default;
  virtual void Message(QWidget* parent, const QString& text) = 0;
  virtual bool Confirm(QWidget* parent, const QString& text) = 0;
};

class MessageBoxPrompts : public WindowPrompts {
 public:
  void Message(QWidget* parent, const QString& text) override;
  bool Confirm(QWidget* parent, const QString& text) override;
};

// Records every text; answers questions with `answer`.
class ScriptedPrompts : public WindowPrompts {
 public:
  void Message(QWidget*, const QString& text) override { messages << text; }
  bool Confirm(QWidget*, const QString& text) override {
    questions << text;
    return answer;
  }
  QStringList messages, questions;
  bool answer = true;
};

}  // namespace kv::app
