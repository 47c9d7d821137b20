// The one error type of the report engine: a template that cannot be read,
// a data link or field a template names that does not exist, an export
// target that cannot be written. Its text is Dutch and names what failed,
// so the program can show it as it stands.
#pragma once

#include <QString>
#include <stdexcept>

namespace kv::reports {

class ReportError : public std::runtime_error {
 public:
  explicit ReportError(const QString& message)
      : std::runtime_error(message.toStdString()), message_(message) {}
  const QString& Message() const { return message_; }

 private:
  QString message_;
};

}  // namespace kv::reports
