/*
 * Keeps a process-wide table from the grid's built-in English texts to Dutch ones.
 * InstallDutchGridTexts fills it from a fixed list. GridText looks a text up and falls back to the
 * English text, so a lookup before installing, or of an unlisted text, still gives readable text.
 */
#include "app/grid_texts.h"

#include <QHash>

namespace kv::app {

namespace {

struct Replacement {
  const char* builtIn;
  const char* dutch;
};

// Pairs of built-in text and replacement; a built-in text listed twice keeps its last replacement,
// since insert overwrites.
constexpr Replacement kReplacements[] = {
    {"Drag a column header here to group by that column",
     "Sleep een kolom kop naar deze plek om de lijst te groeperen op die kolom"},
    {"<No data to display>", "<Geen objecten aanwezig om te tonen>"},
    {"Customize...", "Aanpassen..."},
    {"press the button to add a new condition",
     "Druk op deze knop om een extra filter toe te voegen"},
    {"Sort Ascending", "Sorteer oplopend"},
    {"Sort Descending", "Sorteer aflopend"},
    {"Remove This Column", "Verwijder dit veld"},
    {"Field Chooser", "Voeg een veld toe"},
    {"Best Fit", "Automatisch breedte"},
    {"Best Fit (all columns)", "Automatisch breedte (alle velden)"},
    {"Footer", "Voetregel"},
    {"Group Footers", "Groep voetregel"},
    {"Group By Box", "Groepeer kopregel"},
    {"Group By This Field", "Groepeer op dit veld"},
    {"Clear Sorting", "verwijder sortering"},
    {"Click here to define a filter", "Druk hier om een filter in te geven"},
};

// A function-local static, so the table exists on first use whatever the order of static
// initialization.
QHash<QString, QString>& Texts() {
  static QHash<QString, QString> texts;
  return texts;
}

}  // namespace

// A second call inserts the same pairs again and changes nothing.
void InstallDutchGridTexts() {
  for (const Replacement& r : kReplacements)
    Texts().insert(QString::fromUtf8(r.builtIn), QString::fromUtf8(r.dutch));
}

QString GridText(const char* builtIn) {
  QString key = QString::fromUtf8(builtIn);
  return Texts().value(key, key);
}

}  // namespace kv::app
