// The program's look: a blue theme in the manner of Office 2010, as one
// style sheet over the Fusion style, so every window shares it.
#pragma once

class QApplication;
class QString;

namespace kv::app {

void ApplyBlueTheme(QApplication& app);

// Applies the theme a host names by its skin name and returns the name of
// the theme in force. The blue theme is the only one, so a known blue skin
// name and an unknown name alike give it (an unknown name keeps the
// default).
QString ApplySkin(QApplication& app, const QString& skinName);

}  // namespace kv::app
