/*
 * Fills the titled paper page with the one fixed note.
 */
#include "app/screens/placeholder_page.h"

#include "app/ui/widgets.h"

PlaceholderPage::PlaceholderPage(const QString& title, QWidget* parent) : PaperPage(title, parent) {
  addChild(new EmptyNote(kNote));
}
