// The throw sheet: choosing recipients in the room and making a note, a drawing, a photo or a voice
// message to throw at them, or to post into a messenger room's conversation.
#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>

#include "app/core/kinds.h"
#include "app/screens/screen_context.h"
#include "app/services/voice_io.h"

class QWidget;

// How the sheet opens.
struct ThrowSheet {
  qint64 target = 0;  // the preferred recipient; 0 for none
  ItemKind kind = ItemKind::note;
  qint64 room = 0;      // a messenger room to post into; 0 for the room on the floor
  QList<qint64> tos{};  // that room's other members
};

namespace throw_sheet {

// Opens the sheet above `from` (in its overlay host); completes once it has closed.
QCoro::Task<> showThrowSheet(QWidget* from, ScreenContext ctx, ThrowSheet config = {});

// What new recorders on the sheet listen to: a GStreamer launch description; "" for the microphone. With
// a source of its own, a test may name how the recorder learns whether a microphone is there.
void setMicrophone(QString source, VoiceRec::MicrophoneCheck present = {});
QString microphone();
VoiceRec::MicrophoneCheck microphoneCheck();

}  // namespace throw_sheet
