// The program's look: a blue theme in the manner of Office 2010, as one
// style sheet over the Fusion style, so every window shares it.
#pragma once

class QApplication;

namespace kv::app {

void ApplyBlueTheme(QApplication& app);

}  // namespace kv::app
