// Telling a canvas which device pixels are about to change: a canvas that keeps a picture behind what is
// painted can then put that picture back only where something is drawn.
#pragma once

#include <QRect>
#include <QRectF>

class QPainter;

class PaintWatch {
 public:
  virtual ~PaintWatch() = default;
  // Device pixels of the watched painter about to change; `all` when a painter cannot tell where.
  virtual void touching(const QRect& device) = 0;
  virtual void touchingAll() = 0;

  // What painters call before they change pixels: painter coordinates, rounded outwards with two pixels
  // for anti-aliased edges. Only the watched painter on this thread counts; others draw into their own
  // images, which reach the canvas through a call of their own.
  static void touch(const QPainter& p, const QRectF& bounds);
  static void touchDevice(const QPainter& p, const QRect& device);
  static void touchAll(const QPainter& p);

  // Watches a painter for as long as it lives; one at a time on a thread.
  class Scope {
   public:
    Scope(const QPainter& p, PaintWatch& watch);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
  };
};
