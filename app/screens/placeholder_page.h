// A page that stands on a route whose screen is not built yet: the screen's title over a short note. Each
// such screen has its own file and class, so that its real screen replaces it without touching the rest.
#pragma once

#include "app/ui/paper_page.h"

class PlaceholderPage : public PaperPage {
  Q_OBJECT
 public:
  static inline const QString kNote = QStringLiteral("아직 준비 중인 화면이에요");

  explicit PlaceholderPage(const QString& title, QWidget* parent = nullptr);
};
