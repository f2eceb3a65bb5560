// The app's packaged font family "Round".
#pragma once

#include <QString>

namespace fonts {

inline const QString kRound = QStringLiteral("Round");

// Registers the packaged NanumSquareRound faces under the family name "Round".
// Safe to call more than once; false when a face could not be loaded.
bool registerRound();

}  // namespace fonts
