// Every moment the data module needs the person: information boxes, Yes/No
// questions, an input box, the choice of a server database and the busy
// cursor. The program answers them with dialogs; tests answer them from a
// script. Progress texts are not here: they go to the module's OnMessage
// event, which a host may leave unassigned.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kv::data {

class Prompts {
 public:
  enum class Answer { kYes, kNo, kNoToAll };

  virtual ~Prompts() = default;

  // An information box with an OK button.
  virtual void ShowMessage(const std::string& text) = 0;
  // A confirmation with Yes and No buttons; true on Yes.
  virtual bool Confirm(const std::string& text) = 0;
  // A confirmation with Yes, No and No to All buttons.
  virtual Answer ConfirmWithNoToAll(const std::string& text) = 0;
  // An input box pre-filled with `value`; nothing when the person cancels.
  virtual std::optional<std::string> InputBox(const std::string& caption, const std::string& prompt,
                                              const std::string& value) = 0;
  // The database selection dialog over `names`, `current` pre-selected (the
  // first entry when it is empty). Returns the entry selected when the
  // dialog closed, nothing when none was.
  virtual std::optional<std::string> SelectDatabase(const std::vector<std::string>& names,
                                                    const std::string& current) = 0;
  // The hourglass cursor of a long operation, and back.
  virtual void SetBusy(bool /*busy*/) {}
};

}  // namespace kv::data
