// A paint device that keeps what is drawn on it: the characters of each run of text and how many pictures.
// A widget rendered on it shows which glyphs it shaped and drew itself and which it drew as pictures.
#pragma once

#include <QPaintDevice>
#include <QPaintEngine>
#include <QStringList>
#include <QWidget>
#include <algorithm>
#include <climits>

class DrawnText : public QPaintDevice {
 public:
  // What w paints, as it stands.
  explicit DrawnText(QWidget& w) : _size(w.size()) { w.render(this); }

  const QStringList& texts() const { return _engine.texts; }
  int pictures() const { return _engine.pictures; }
  // Whether any run of text drawn holds a code point of an emoji.
  bool drewEmoji() const {
    return std::any_of(_engine.texts.cbegin(), _engine.texts.cend(), [](const QString& t) {
      for (const char32_t c : t.toUcs4())
        if (c >= 0x1F000 && c < 0x20000) return true;
      return false;
    });
  }

  QPaintEngine* paintEngine() const override { return &_engine; }

 protected:
  int metric(PaintDeviceMetric m) const override {
    switch (m) {
      case PdmWidth:
        return _size.width();
      case PdmHeight:
        return _size.height();
      case PdmWidthMM:
        return _size.width() * 254 / 960;
      case PdmHeightMM:
        return _size.height() * 254 / 960;
      case PdmNumColors:
        return INT_MAX;
      case PdmDepth:
        return 32;
      case PdmDpiX:
      case PdmDpiY:
      case PdmPhysicalDpiX:
      case PdmPhysicalDpiY:
        return 96;
      case PdmDevicePixelRatio:
        return 1;
      case PdmDevicePixelRatioScaled:
        return int(QPaintDevice::devicePixelRatioFScale());
    }
    return 0;
  }

 private:
  class Engine : public QPaintEngine {
   public:
    Engine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override { ++pictures; }
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {
      ++pictures;
    }
    void drawTextItem(const QPointF&, const QTextItem& item) override { texts.append(item.text()); }
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPath(const QPainterPath&) override {}
    Type type() const override { return QPaintEngine::User; }

    QStringList texts;
    int pictures = 0;
  };

  QSize _size;
  mutable Engine _engine;
};
