// The app's two drawing documents (the character and the throw drawing) and their surroundings.
#pragma once

#include <QString>
#include <memory>

#include "app/core/runtime.h"
#include "app/core/vault.h"
#include "app/draw/layer_doc.h"

// One holder for the process, cleared at logout. The documents are made on first use; a screen
// keeps the pointer it got while it is shown.
class DrawDocs {
 public:
  // "char": 160 x 160, frames "stand" and "walk", brush 5, no draft, background from "char_bg".
  static std::shared_ptr<LayerDoc> char_();
  // "throw": 512 x 512, one frame, brush 8, background baked in and from "throw_bg", a draft.
  static std::shared_ptr<LayerDoc> throwDoc();

  // Empties the note, cancels and removes both drafts (a write in flight takes its file back) and
  // forgets both documents, so the next use makes new ones. A document still held elsewhere writes
  // no draft any more.
  static void clear();
  // Forgets both documents and every slot below without touching the disk: the holder as the process
  // began it.
  static void reset();

  // The vault's "drafts" folder; none until the session sets it.
  static VaultPtr drafts;
  // Base pictures of layer sources; none until the session sets it.
  static LayerDoc::BaseLoader baseLoader;
  // The throw sheet's note text, kept between openings of the sheet.
  static QString note;
  // Time and timers of the documents made from now on; set by the session before the first use (a
  // document asked for without it is a fault: std::logic_error).
  static Runtime* runtime;
};
