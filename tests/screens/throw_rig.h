// What the throw sheet's tests share: a voice player that records what it was asked, a scripted file
// dialog, test tones for the recorder, a photo of a given size, and the hands of a person on the sheet.
#pragma once

#include <QApplication>
#include <QImage>
#include <QInputMethodEvent>
#include <QLabel>
#include <QScrollArea>
#include <QTest>

#include "app/screens/character_tile.h"
#include "app/screens/throw_parts.h"
#include "app/screens/throw_sheet.h"
#include "app/screens/throw_sheet_state.h"
#include "app/services/image_picker.h"
#include "app/services/session_services.h"
#include "app/ui/overlay_host.h"
#include "tests/support/temp_home.h"

namespace throw_rig {

// Sound made as fast as the machine goes (not live): n buffers of 50 ms, then the end of the stream.
inline QString tone(int buffers) {
  return QStringLiteral(
             "audiotestsrc num-buffers=%1 wave=square volume=0.0749894209 samplesperbuffer=2205"
             " ! audio/x-raw,rate=44100,channels=1")
      .arg(buffers);
}
// A source that never sends a buffer: no sound ever comes.
inline const QString kSilent =
    QStringLiteral("audiotestsrc num-buffers=0 ! audio/x-raw,rate=44100,channels=1");

// The one player, as far as the sheet sees it.
struct FakeVoice final : VoicePlayerService {
  QString current;
  QList<QStringList> plays;  // id, ext, mime
  int stops = 0;
  const QString& id() const override { return current; }
  QCoro::Task<> playBytes(QString id, QByteArray, QString ext, QString mime) override {
    current = id;
    plays.append({id, ext, mime});
    co_return;
  }
  QCoro::Task<> stop() override {
    ++stops;
    current.clear();
    co_return;
  }
};

struct ScriptedImages final : ImagePicker {
  std::optional<QString> path;
  bool fail = false;
  QCoro::Task<std::optional<QString>> pickImage(ImageSource) override {
    if (fail) throw std::runtime_error("no dialog");
    std::optional<QString> chosen = path;
    co_return chosen;
  }
};

// A JPEG of that size on disk; its bytes are written to *bytes when given.
inline QString writeJpeg(int w, int h, const QString& name, QByteArray* bytes = nullptr) {
  QImage img(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      img.setPixel(x, y, qRgb(x * 255 / w, y * 255 / h, 120));
  const QString path = TempHome::current().path() + u'/' + name;
  img.save(path, "jpeg", 80);
  if (bytes) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    *bytes = f.readAll();
  }
  return path;
}

// The open sheet above the host, or none.
inline ThrowSheetState* sheetIn(OverlayHost* host) {
  return host && host->top() ? qobject_cast<ThrowSheetState*>(host->top()->content()) : nullptr;
}

// The input method composing a syllable in the editor, not yet committed.
inline void compose(QWidget* edit, const QString& syllable) {
  edit->setFocus();
  QList<QInputMethodEvent::Attribute> attrs{
      {QInputMethodEvent::TextFormat, 0, int(syllable.size()), QVariant()}};
  QInputMethodEvent e(syllable, attrs);
  QCoreApplication::sendEvent(edit, &e);
}

inline void typeKorean(QWidget* edit, const QString& text) {
  edit->setFocus();
  QInputMethodEvent e;
  e.setCommitString(text);
  QCoreApplication::sendEvent(edit, &e);
}

}  // namespace throw_rig
