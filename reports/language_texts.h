// The report engine's user-interface texts (preview, dialogs). They are
// Dutch as built in; a language file, lines of "key = text" ("#" starts a
// comment line), replaces those it names. Keys are the built-in Dutch
// texts' own names, e.g. "Print = Afdrukken".
#pragma once

#include <QString>

namespace kv::reports {

// The text for `key`: the language file's when it had one, else `builtIn`.
QString UiText(const char* key, const char* builtIn);
// Reads a language file, replacing what an earlier one gave; false (and
// the built-in texts) when it cannot be read. Lines without "=" are
// passed over.
bool LoadLanguageFile(const QString& path);

}  // namespace kv::reports
