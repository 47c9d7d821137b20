// Prompts answered from a script, recording everything the module showed,
// so the data module's rules run without windows.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "data/prompts.h"

namespace kvtest {

class ScriptedPrompts : public kv::data::Prompts {
 public:
  // What the module showed or asked, in order ("message: ...", "confirm: ...").
  std::vector<std::string> log;
  std::vector<std::string> messages;
  // Answers, taken front first; a question without a scripted answer fails
  // the test through `unanswered`.
  std::deque<Answer> confirmations;
  std::deque<std::optional<std::string>> inputs;
  std::deque<std::optional<std::string>> databaseChoices;
  int unanswered = 0;
  int busy = 0;  // hourglass depth; 0 when every pass restored the cursor

  void ShowMessage(const std::string& text) override {
    log.push_back("message: " + text);
    messages.push_back(text);
  }
  bool Confirm(const std::string& text) override {
    return ConfirmWithNoToAll(text) == Answer::kYes;
  }
  Answer ConfirmWithNoToAll(const std::string& text) override {
    log.push_back("confirm: " + text);
    return Take(confirmations, Answer::kNo);
  }
  std::optional<std::string> InputBox(const std::string& caption, const std::string& prompt,
                                      const std::string& value) override {
    log.push_back("input: " + caption + " / " + prompt + " [" + value + "]");
    return Take(inputs, std::optional<std::string>());
  }
  std::optional<std::string> SelectDatabase(const std::vector<std::string>& names,
                                            const std::string& current) override {
    std::string all;
    for (const auto& n : names) all += (all.empty() ? "" : ",") + n;
    log.push_back("select database: " + all + " [" + current + "]");
    return Take(databaseChoices, std::optional<std::string>());
  }
  void SetBusy(bool on) override { busy += on ? 1 : -1; }

 private:
  template <typename T>
  T Take(std::deque<T>& answers, T fallback) {
    if (answers.empty()) {
      ++unanswered;
      return fallback;
    }
    T a = answers.front();
    answers.pop_front();
    return a;
  }
};

}  // namespace kvtest
