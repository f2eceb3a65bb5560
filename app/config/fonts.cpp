/*
 * Loads the two packaged round faces into Qt's application fonts and lets the family name "Round"
 * resolve to them.
 */
#include "app/config/fonts.h"

#include <QFont>
#include <QFontDatabase>
#include <QStringList>

namespace fonts {

bool registerRound() {
  // Runs once per process; a failure is remembered too, so later calls give false without another
  // try.
  static const bool ok = [] {
    QStringList families;
    for (const char* face : {"NanumSquareRoundR.ttf", "NanumSquareRoundB.ttf"}) {
      const int id =
          QFontDatabase::addApplicationFont(QStringLiteral(":/pondlark/fonts/") + QLatin1String(face));
      if (id < 0) return false;
      families << QFontDatabase::applicationFontFamilies(id);
    }
    if (families.isEmpty()) return false;
    // Code asks for "Round"; the face calls itself NanumSquareRound.
    QFont::insertSubstitution(kRound, families.first());
    return true;
  }();
  return ok;
}

}  // namespace fonts
