// How the program talks to the person: information boxes, Yes/No questions,
// an input box and the choice of a server database. The data module and
// the windows ask through the same interface; the program answers with
// dialogs, the tests and the screenshot tool from a script.
//
// Texts are the engine's single-byte text, as the data module passes
// them; they are converted for the dialogs here.
#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include "data/prompts.h"

namespace kv::app {

class QtPrompts : public data::Prompts {
 public:
  // The window the dialogs belong to (none: the active window).
  void SetParent(QWidget* parent) { parent_ = parent; }

  void ShowMessage(const std::string& text) override;
  bool Confirm(const std::string& text) override;
  Answer ConfirmWithNoToAll(const std::string& text) override;
  std::optional<std::string> InputBox(const std::string& caption, const std::string& prompt,
                                      const std::string& value) override;
  std::optional<std::string> SelectDatabase(const std::vector<std::string>& names,
                                            const std::string& current) override;
  void SetBusy(bool busy) override;

 private:
  QWidget* Parent() const;
  QPointer<QWidget> parent_;
};

// Records every text; answers every question with `answer`.
class ScriptedPrompts : public data::Prompts {
 public:
  void ShowMessage(const std::string& text) override { messages << QString::fromStdString(text); }
  bool Confirm(const std::string& text) override {
    questions << QString::fromStdString(text);
    return answer;
  }
  Answer ConfirmWithNoToAll(const std::string& text) override {
    return Confirm(text) ? Answer::kYes : Answer::kNo;
  }
  std::optional<std::string> InputBox(const std::string&, const std::string& prompt,
                                      const std::string&) override {
    questions << QString::fromStdString(prompt);
    return std::nullopt;
  }
  std::optional<std::string> SelectDatabase(const std::vector<std::string>&,
                                            const std::string&) override {
    return std::nullopt;
  }

  QStringList messages, questions;
  bool answer = true;
};

}  // namespace kv::app
