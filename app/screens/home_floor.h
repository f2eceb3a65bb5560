// What the home screen lays over the floor: the hint over an empty floor, the emote buttons, the chat
// button with its count and the throw button; and the area that stacks them over the floor's view.
#pragma once

#include <QAbstractButton>
#include <QList>
#include <QPixmap>
#include <QWidget>
#include <functional>

#include "app/core/event_stream.h"
#include "app/ui/icons.h"

class FloorScene;
class FloorView;
class PaperButton;
class QLabel;
class QPainter;
class WrapLabel;
struct Runtime;

// A 36-px paper circle with a grey icon; its label is the tooltip.
class EmoteButton : public QAbstractButton {
  Q_OBJECT
 public:
  EmoteButton(Icon icon, const QString& label, QWidget* parent = nullptr);
  QString label() const { return toolTip(); }
  QSize sizeHint() const override { return {36, 36}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void _paint(QPainter& p);
  Icon _icon;
  QPixmap _cache;
  QString _cacheKey;
};

// The red count on the chat button; the pointer passes through it.
class CountPill : public QWidget {
  Q_OBJECT
 public:
  explicit CountPill(QWidget* parent = nullptr);
  void setCount(qint64 count);
  QString text() const { return _text; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void _paint(QPainter& p);
  QString _text;
  QPixmap _cache;
  QString _cacheKey;
};

// The plain "채팅" button with the unread count on its upper right corner, reaching beyond it.
class ChatButton : public QWidget {
  Q_OBJECT
 public:
  explicit ChatButton(QWidget* parent = nullptr);
  void setUnread(qint64 unread);
  void setAction(std::function<void()> onTap);
  PaperButton* button() const { return _button; }
  // "" without a pill.
  QString pillText() const;
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void _place();
  PaperButton* _button;
  CountPill* _pill;
};

// The floor with the controls over it. The hint and the empty parts let the pointer through to the floor;
// an item open on the floor lies above the hint, which stays away while it is open.
class FloorArea : public QWidget {
  Q_OBJECT
 public:
  static constexpr double kBottomInset = 34;

  FloorArea(FloorScene& scene, Runtime& runtime, QWidget* parent = nullptr);

  FloorView* view() const { return _view; }
  QList<EmoteButton*> emotes() const { return _emotes; }
  ChatButton* chat() const { return _chat; }
  PaperButton* throwButton() const { return _throw; }
  // "" while no hint shows (none set, or an item lies open).
  QString hint() const;
  void setHint(const QString& hint);
  // A layer over the floor's view, on the same rectangle, under the controls (the live video tiles).
  void setVideoLayer(QWidget* layer);
  QWidget* videoLayer() const { return _videoLayer; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void _layout();
  void _showHint();

  FloorScene& _scene;
  StreamSubscription _sceneChanged;
  FloorView* _view;
  QWidget* _videoLayer = nullptr;
  WrapLabel* _hint;
  QList<EmoteButton*> _emotes;
  ChatButton* _chat;
  PaperButton* _throw;
};
