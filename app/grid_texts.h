// The grid's own texts (header menus, empty list, filter row) in Dutch.
// The program installs them once at start; every grid asks here by the
// built-in English text.
#pragma once

#include <QString>

namespace kv::app {

// Replaces the built-in texts by the Dutch ones, process-wide.
void InstallDutchGridTexts();
// The text for a built-in text: its replacement once installed, else the
// built-in text itself.
QString GridText(const char* builtIn);

}  // namespace kv::app
