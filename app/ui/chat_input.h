// The bottom of a conversation: the message field with its send button and the button of the quick row,
// an Enter that sends (also while an input method is still composing a syllable), and the quick row whose
// chips start a throw to the people of the conversation.
#pragma once

#include <QAbstractButton>
#include <QPlainTextEdit>
#include <QWidget>
#include <functional>

#include "app/core/clock.h"
#include "app/core/kinds.h"
#include "app/ui/anim.h"

class SendButton;
class QuickButton;

// The field: plain text, from one to five lines and then scrolling, at most kMaxChars characters, with
// the composition of the input method followed.
class ChatEdit : public QPlainTextEdit {
  Q_OBJECT
 public:
  static constexpr int kMaxChars = 2000;
  static constexpr int kMaxLines = 5;
  static constexpr qint64 kCommitWindowMs = 400;  // an Enter's send waits this long for the commit

  ChatEdit(Clock& clock, QWidget* parent = nullptr);

  // A syllable is being composed (the input method shows a pre-edit text).
  bool composing() const { return !_preedit.isEmpty(); }
  qint64 enterAt() const { return _enterAt; }
  // Ends a composition with the syllable as shown: a send takes the whole text.
  void commitComposition();
  void setSendEnabled(bool enabled) { _sendEnabled = enabled; }
  std::function<void()> onSend;
  // Every change the user makes, with the new text.
  std::function<void(const QString&)> onEdited;

  // The text's lines as wrapped at the field's width, and those shown: within 1..kMaxLines.
  int textLines() const;
  int shownLines() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Height and scroll bar for the text's lines.
  void _fit();
  void _onValue();
  void _changed();
  void _send(const QString& how);

  Clock& _clock;
  QString _preedit;
  QString _before;
  qint64 _enterAt = 0;  // monotonic ms of an Enter pressed while composing; 0 for none
  bool _sendEnabled = true;
  bool _limiting = false;
};

class ChatInputBar : public QWidget {
  Q_OBJECT
 public:
  ChatInputBar(Clock& clock, QWidget* parent = nullptr);

  ChatEdit* edit() const { return _edit; }
  QAbstractButton* sendButton() const;
  QAbstractButton* quickButton() const;
  QString text() const { return _edit->toPlainText(); }
  void clear() { _edit->clear(); }

  // Sending is allowed in this conversation; without it the field, the send and the quick button rest.
  void setSendEnabled(bool enabled);
  bool sendEnabled() const { return _enabled; }
  void setQuickOpen(bool open);
  bool quickOpen() const { return _quickOpen; }
  // The send button is active: allowed and something but blanks typed.
  bool canSend() const;

  std::function<void()> onSend;
  std::function<void(const QString&)> onChanged;
  std::function<void()> onToggleQuick;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void _sync();
  void _send();

  ChatEdit* _edit;
  SendButton* _sendButton;
  QuickButton* _quickButton;
  bool _enabled = true;
  bool _quickOpen = false;
};

// The chips of the quick row: "photo", "drawing", "voice" and, outside messenger rooms, "note".
class QuickRow : public QWidget {
  Q_OBJECT
 public:
  QuickRow(bool messenger, std::function<void(ItemKind kind)> onPick, QWidget* parent = nullptr);
  QList<QAbstractButton*> chips() const { return _chips; }

 private:
  QList<QAbstractButton*> _chips;
};
