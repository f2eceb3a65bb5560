// The characters, items and pile cards of the busy floors that the scene's tests and benchmarks build.
#pragma once

#include <QImage>
#include <QPainter>
#include <QString>
#include <cmath>
#include <memory>

#include "app/scene/floor_scene.h"

namespace floor_cast {

// A doll of 200 x 280 pixels at scale 1: both frames, an outline and legs that step, like a real character.
inline std::shared_ptr<const SpriteImages> doll(QRgb colour, double scale = 1) {
  auto s = std::make_shared<SpriteImages>();
  for (QImage* frame : {&s->stand, &s->walk}) {
    *frame = QImage(int(std::lround(200 * scale)), int(std::lround(280 * scale)),
                    QImage::Format_ARGB32_Premultiplied);
    frame->fill(Qt::transparent);
    QPainter p(frame);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(scale, scale);
    p.setPen(QPen(QColor(0x3B, 0x3A, 0x36), 6));
    p.setBrush(QColor::fromRgba(colour));
    p.drawEllipse(QRectF(40, 10, 120, 120));
    p.drawRoundedRect(QRectF(50, 120, 100, 110), 30, 30);
    const double step = frame == &s->walk ? 20 : 0;
    p.drawLine(QPointF(80 - step, 230), QPointF(75 - step, 272));
    p.drawLine(QPointF(120 + step, 230), QPointF(125 + step, 272));
  }
  s->bounds = sprite::alphaBounds(s->stand).united(sprite::alphaBounds(s->walk));
  return s;
}

inline QImage picture(QSize size, QRgb colour) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(QColor::fromRgba(colour));
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(QColor(255, 255, 255, 160));
  p.setPen(Qt::NoPen);
  p.drawEllipse(QRectF(size.width() * 0.2, size.height() * 0.2, size.width() * 0.5, size.height() * 0.5));
  return image;
}

struct ItemLook {
  QSize drawing{300, 220}, photo{640, 480};
  int friends = 7;  // ids 2 .. friends + 1, for the other recipients of a multi-recipient note
};

// The kinds of the floor's items in turn, with a multi-recipient note among them.
inline SceneItem item(int handle, int from, int to, bool mine, const ItemLook& look = {}) {
  SceneItem si;
  si.handle = handle;
  si.from = from;
  si.to = to;
  si.mine = mine;
  switch (handle % 4) {
    case 0:
      si.kind = ItemKind::drawing;
      si.image = picture(look.drawing, 0xFF6AA84F);
      break;
    case 1:
      si.kind = ItemKind::photo;
      si.image = picture(look.photo, 0xFF2E86AB);
      si.text = QStringLiteral("바닷가에서");
      break;
    default:
      si.kind = ItemKind::note;
      si.text = QStringLiteral("오늘 바닥에 같이 있자! 뭐 하고 있었어? 나중에 같이 산책 가자.");
      if (handle % 8 == 2) si.tos = {to, to % look.friends + 2, to % 5 + 2};
      break;
  }
  return si;
}

// The n-th card waiting in a friend's pile, of every kind in turn.
inline PileItem pileCard(int owner, int n) {
  static const ItemKind kinds[] = {ItemKind::note, ItemKind::drawing, ItemKind::photo, ItemKind::voice,
                                   ItemKind::note};
  PileItem card{QStringLiteral("%1-%2").arg(owner).arg(n), kinds[n % 5], n % 2 ? 0xFFFFF4C2 : 0xFFD8ECFF,
                std::nullopt};
  if (n % 3 == 0) card.envelope = Envelope{QStringLiteral("kraft"), QStringLiteral("star")};
  return card;
}

}  // namespace floor_cast
