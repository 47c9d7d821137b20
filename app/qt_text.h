// Text between the engine (Windows-1252 bytes) and Qt (Unicode).
#pragma once

#include <QString>
#include <string>

#include "storage/format/win1252_text.h"

namespace kv::app {

inline QString ToQt(const std::string& engineText) {
  return QString::fromStdString(Win1252ToUtf8(engineText));
}

inline std::string FromQt(const QString& text) {
  return Utf8ToWin1252(text.toStdString());
}

// File and folder names are the system's own bytes (UTF-8 here), not
// table text.
inline QString PathToQt(const std::string& path) {
  return QString::fromStdString(path);
}

inline std::string PathFromQt(const QString& path) {
  return path.toStdString();
}

}  // namespace kv::app
