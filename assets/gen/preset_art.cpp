// preset_art PRESETS_DIR [SHEETS_DIR]: draws every preset's standing and walking frame into PRESETS_DIR as
// ID-stand.png and ID-walk.png (160 x 160, transparent) and writes the list presets.json beside them; with
// SHEETS_DIR it also writes contact sheets of the set on the floor's paper, to look at before committing.
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>
#include <algorithm>
#include <cmath>

#include "app/core/json.h"
#include "app/gfx/blur.h"
#include "assets/gen/figures.h"

namespace {

constexpr int kSide = 160;
constexpr int kSupersample = 4;  // drawn large, then averaged down: finer edges than drawing at size
constexpr int kFootRow = 156;    // the lowest opaque row of every preset, leaving a clear row or more below
const QColor kPaper(0xFB, 0xF6, 0xEC);

QImage render(const art::Figure& figure, art::Pose pose) {
  QImage big(kSide * kSupersample, kSide * kSupersample, QImage::Format_ARGB32_Premultiplied);
  big.fill(Qt::transparent);
  {
    QPainter p(&big);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(kSupersample, kSupersample);
    art::Sketch sketch(p, figure.seed);
    figure.draw(sketch, pose);
  }
  return big.scaled(kSide, kSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
      .convertToFormat(QImage::Format_ARGB32);
}

// The opaque box the floor sizes a character by: pixels whose alpha is above 16.
QRect opaqueBounds(const QImage& image) {
  int left = image.width(), top = image.height(), right = -1, bottom = -1;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qAlpha(image.pixel(x, y)) > 16) {
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
  return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// The image moved down by `rows` whole pixels (up when negative), so nothing is resampled.
QImage shifted(const QImage& image, int rows) {
  QImage out(image.size(), image.format());
  out.fill(Qt::transparent);
  QPainter p(&out);
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.drawImage(0, rows, image);
  return out;
}

// The frame moved by whole rows so that its lowest opaque row is the foot row: every frame of every preset
// stands on the same line.
QImage onFootRow(const QImage& frame) {
  const int drop = kFootRow - opaqueBounds(frame).bottom();
  return drop == 0 ? frame : shifted(frame, drop);
}

struct Frames {
  QImage stand, walk;
  QRect bounds;
};

void label(QPainter& p, const QRectF& box, const QString& text) {
  QFont font(QStringLiteral("NanumSquareRound"), 13, QFont::Bold);
  p.setFont(font);
  p.setPen(QColor(0x4A, 0x3A, 0x36));
  p.drawText(box, Qt::AlignCenter, text);
}

// The big sheet: both frames of every preset at full size, four to a row, on the paper.
QImage bigSheet(const std::vector<art::Figure>& figures, const std::vector<Frames>& frames) {
  const int cellW = 2 * kSide + 24, cellH = kSide + 34, cols = 4;
  const int rows = int(figures.size() + cols - 1) / cols;
  QImage sheet(cols * cellW, rows * cellH, QImage::Format_ARGB32_Premultiplied);
  sheet.fill(kPaper);
  QPainter p(&sheet);
  p.setRenderHint(QPainter::Antialiasing);
  for (size_t i = 0; i < figures.size(); ++i) {
    const int x = int(i % cols) * cellW + 8, y = int(i / cols) * cellH + 4;
    p.drawImage(x, y, frames[i].stand);
    p.drawImage(x + kSide + 8, y, frames[i].walk);
    p.setPen(QColor(0, 0, 0, 30));
    p.drawLine(x, y + int(art::kGround) + 1, x + 2 * kSide + 8, y + int(art::kGround) + 1);
    label(p, QRectF(x, y + kSide, 2 * kSide + 8, 28),
          QString::fromUtf8(figures[i].name) + QStringLiteral("  (") + QLatin1String(figures[i].id) + u')');
  }
  return sheet;
}

// The floor at its own size: each character 70 px tall as the scene draws it (feet pinned to the middle of
// the bottom of its opaque box), standing, mid-step, and facing left; below, the page's 56 px previews.
QImage floorSheet(const std::vector<Frames>& frames) {
  const int step = 200, width = int(frames.size()) * step, height = 200;
  QImage sheet(width, height, QImage::Format_ARGB32_Premultiplied);
  sheet.fill(kPaper);
  QPainter p(&sheet);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const double floorY = 100;
  for (size_t i = 0; i < frames.size(); ++i) {
    const Frames& f = frames[i];
    if (f.bounds.isEmpty()) continue;
    const double bw = f.bounds.width(), bh = f.bounds.height();
    double scale = 70 / bh;
    if (bw * scale > 119) scale = 119 / bw;
    const double w = bw * scale, h = bh * scale;
    const double x0 = double(i) * step + 34;
    int n = 0;
    for (const auto& [image, dir] : {std::pair{&f.stand, 1.0}, std::pair{&f.walk, 1.0}, {&f.walk, -1.0}}) {
      const double fx = x0 + n++ * (w + 8);
      QPainterPath shadow;
      shadow.addEllipse(QPointF(fx, floorY - 1.5), w * 0.48, (0.4 * w * 0.48 + 4) / 2);
      BlurMask::fill(p, shadow, QColor(30, 20, 30, 80), 2.5);
      p.save();
      p.translate(fx, floorY);
      p.scale(dir, 1);
      p.drawImage(QRectF(-w / 2, -h + 1, w, h), *image, f.bounds);
      p.restore();
    }
    p.drawImage(QRectF(x0 - 10, 130, 56, 56), f.stand);
    p.drawImage(QRectF(x0 + 62, 130 - 1.5, 56, 56), f.walk);
  }
  return sheet;
}

bool save(const QImage& image, const QString& path) {
  if (image.save(path, "PNG")) return true;
  QTextStream(stderr) << "cannot write " << path << Qt::endl;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc < 2) {
    QTextStream(stderr) << "usage: preset_art PRESETS_DIR [SHEETS_DIR]" << Qt::endl;
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));
  const std::vector<art::Figure>& figures = art::figures();
  std::vector<Frames> frames;
  Json list = Json::array();
  for (const art::Figure& figure : figures) {
    Frames f{onFootRow(render(figure, art::Pose::stand)), onFootRow(render(figure, art::Pose::walk)), {}};
    f.bounds = opaqueBounds(f.stand).united(opaqueBounds(f.walk));
    const QString id = QLatin1String(figure.id);
    if (!save(f.stand, out.filePath(id + QStringLiteral("-stand.png"))) ||
        !save(f.walk, out.filePath(id + QStringLiteral("-walk.png"))))
      return 1;
    QTextStream(stdout) << id << ": opaque box " << f.bounds.x() << ',' << f.bounds.y() << ' '
                        << f.bounds.width() << 'x' << f.bounds.height() << Qt::endl;
    list.push_back(Json{{"id", figure.id}, {"name", figure.name}});
    frames.push_back(std::move(f));
  }
  // One preset to a line, so that a change to the list reads well in a diff.
  std::string text = "[\n";
  for (size_t i = 0; i < list.size(); ++i)
    text += "  " + list[i].dump() + (i + 1 < list.size() ? ",\n" : "\n");
  text += "]\n";
  QFile json(out.filePath(QStringLiteral("presets.json")));
  if (!json.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      json.write(text.data(), qint64(text.size())) != qint64(text.size())) {
    QTextStream(stderr) << "cannot write " << json.fileName() << Qt::endl;
    return 1;
  }
  if (argc > 2) {
    const QDir sheets(QString::fromLocal8Bit(argv[2]));
    if (!sheets.mkpath(QStringLiteral(".")) ||
        !save(bigSheet(figures, frames), sheets.filePath(QStringLiteral("presets-sheet.png"))) ||
        !save(floorSheet(frames), sheets.filePath(QStringLiteral("presets-floor.png"))))
      return 1;
  }
  return 0;
}
