// Text between the engine (Windows-1252 bytes) and Qt (Unicode).
#pragma once

#include <QString>
#include <string>

#include "app/core/win1252_text.h"

namespace kv::app {

inline QString ToQt(const std::string& engineText) {
  return QString::fromStdString(Win1252ToUtf8(engineText));
}

inline std::string FromQt(const QString& text) {
  return Utf8ToWin1252(text.toStdString());
}

}  // namespace kv::app
