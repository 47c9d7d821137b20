#include "reports/language_texts.h"

#include <QFile>
#include <QHash>

namespace kv::reports {
namespace {

QHash<QString, QString>& Texts() {
  static QHash<QString, QString> texts;
  return texts;
}

}  // namespace

QString UiText(const char* key, const char* builtIn) {
  return Texts().value(QString::fromLatin1(key), QString::fromUtf8(builtIn));
}

bool LoadLanguageFile(const QString& path) {
  Texts().clear();
  QFile f(path);
  // A language file is a few hundred short lines; anything far larger is
  // no language file.
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text) || f.size() > (1 << 20)) return false;
  while (!f.atEnd()) {
    const QString line = QString::fromUtf8(f.readLine()).trimmed();
    const qsizetype eq = line.indexOf('=');
    if (line.startsWith('#') || eq <= 0) continue;
    Texts().insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
  }
  return true;
}

}  // namespace kv::reports
