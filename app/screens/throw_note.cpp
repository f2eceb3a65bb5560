// The throw sheet's note: the lined card whose text outlives the sheet, and the envelope it goes in.
#include <QVBoxLayout>

#include "app/core/launch.h"
#include "app/core/prefs.h"
#include "app/draw/draw_docs.h"
#include "app/scene/textures.h"
#include "app/screens/throw_parts.h"
#include "app/screens/throw_sheet_state.h"
#include "app/state/session.h"
#include "app/ui/envelope_picker.h"

// Builds the note part of the sheet and carries its edits into _model. A text change also goes to
// DrawDocs::note and _sync() while msgRoom() is false; an envelope pick is applied, shown and then
// stored in the prefs. _syncNote() brings the model back to the widgets, touching only those that
// differ. NoteCard connects its own slot first, so the listener here reads text already limited.
QWidget* ThrowSheetState::_buildNote() {
  auto* box = new QWidget(_body);
  auto* col = throw_parts::column(box, 8);
  _note = new NoteCard(box);
  connect(_note->edit(), &QTextEdit::textChanged, this, [this] {
    _model.setNoteText(_note->text());
    if (_model.msgRoom()) return;
    DrawDocs::note = _note->text();
    _sync();
  });
  col->addWidget(_note);
  _envPicker = new EnvelopePicker(
      _model.envelope(), textures::parsePaper(_model.paper(), ItemKind::note),
      [this](std::optional<QString> style, std::optional<QString> seal) { _onEnvelope(style, seal); }, box);
  col->addWidget(_envPicker);
  return box;
}

void ThrowSheetState::_syncNote() {
  const QRgb paper = textures::parsePaper(_model.paper(), ItemKind::note);
  // Kept in a flag because setPaper() makes the two equal, and the picker below needs the answer
  // too.
  const bool repaper = _note->paper() != paper;
  if (repaper) _note->setPaper(paper);
  if (repaper || _envPicker->envelope() != _model.envelope()) _envPicker->set(_model.envelope(), paper);
}

void ThrowSheetState::_onEnvelope(std::optional<QString> style, std::optional<QString> seal) {
  _model.setEnvelope(_model.envelope().copyWith(style, seal));
  _sync();
  // The lambda captures nothing: the coroutine's frame holds its parameters, while captures would
  // die with the temporary lambda at the first suspension.
  launch(
      [](Session* s, Envelope env) -> QCoro::Task<> {
        try {
          co_await s->prefs().setEnvelope(env);
        } catch (const std::exception&) {
          // the next opening shows the last stored one
        }
      }(&_session, _model.envelope()),
      QStringLiteral("[throw] 봉투"));
}
