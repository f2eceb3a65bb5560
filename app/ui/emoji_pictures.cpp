#include "app/ui/emoji_pictures.h"

#include <QGuiApplication>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "app/core/resets.h"
#include "app/gfx/text_layout.h"

namespace emoji_pictures {

namespace {

constexpr double kInkRoom = 2;  // around an emoji's advance, for ink that reaches past it
constexpr int kBatch = 64;      // graphemes laid out together: each colour glyph among them is read once

struct Kept {
  Keep<double> widths{kMaxWidths, kMaxWidthBytes};  // "px|grapheme"
  Keep<Picture> pictures{kMaxPictures, kMaxPictureBytes};
  QHash<int, double> nominal;     // by px × 100
  std::optional<double> painted;  // the device ratio
  int arrived = 0;
  int jobs = 0;
  quint64 generation = 0;  // what a worker made before a reset is not taken after it
};

Kept& kept() {
  static Kept k;
  return k;
}

std::atomic<int> madeOnUi{0};
std::weak_ptr<Maker>& current() {
  static std::weak_ptr<Maker> maker;
  return maker;
}

const bool kReset = resets::add([] {
  Kept& k = kept();
  k.widths.clear();
  k.pictures.clear();
  k.nominal.clear();
  k.painted.reset();
  k.arrived = 0;
  k.jobs = 0;
  ++k.generation;
  madeOnUi = 0;
});

// Keys are made for every emoji of a bubble at each frame: the part a size or look gives is made once.
QString widthKey(const QString& grapheme, double px) {
  static double last = -1;
  static QString prefix;
  if (px != last) {
    last = px;
    prefix = QString::number(px) + u'|';
  }
  return prefix + grapheme;
}

QString pictureKey(const QString& grapheme, const Look& look) {
  static Look last{-1, 0, -1};
  static QString prefix;
  if (look.px != last.px || look.colour != last.colour || look.dpr != last.dpr) {
    last = look;
    prefix = QStringLiteral("%1|%2|%3|").arg(look.px).arg(look.colour).arg(look.dpr);
  }
  return prefix + grapheme;
}

// Graphemes laid out on one line an em apart.
struct Strip {
  QStringList graphemes;
  std::unique_ptr<QTextLayout> layout;
  std::vector<std::pair<int, int>> spans;  // each grapheme's [start, end) in the line's text
};

Strip strip(const QStringList& graphemes, double px) {
  Strip s;
  s.graphemes = graphemes;
  QString text;
  for (const QString& g : graphemes) {
    s.spans.emplace_back(int(text.size()), int(text.size() + g.size()));
    text += g + QChar(0x2003);
  }
  s.layout = std::make_unique<QTextLayout>(text, bodyFont(px), TextLayout::reference());
  s.layout->setTextOption(bodyOption());
  s.layout->setCacheEnabled(true);  // drawn later from the same shaping
  s.layout->beginLayout();
  QTextLine line = s.layout->createLine();
  line.setLineWidth(1e6);
  s.layout->endLayout();
  return s;
}

// Draws a strip once and cuts each grapheme's picture out of it.
QList<std::pair<QString, Picture>> cut(const Strip& s, const Look& look) {
  const QTextLine line = s.layout->lineAt(0);
  const double dpr = look.dpr;
  const QSizeF size(line.naturalTextWidth() + 2 * kInkRoom, line.ascent() + line.descent() + 2 * kInkRoom);
  QImage all((size * dpr).toSize() + QSize(1, 1), QImage::Format_ARGB32_Premultiplied);
  all.setDevicePixelRatio(dpr);
  all.fill(Qt::transparent);
  {
    QPainter p(&all);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(QColor::fromRgba(look.colour));
    line.draw(&p, QPointF(kInkRoom, kInkRoom));
  }
  QList<std::pair<QString, Picture>> out;
  for (qsizetype i = 0; i < s.graphemes.size(); ++i) {
    const auto [from, to] = s.spans[size_t(i)];
    const double pen = kInkRoom + line.cursorToX(from), end = kInkRoom + line.cursorToX(to);
    const int left = std::max(0, int(std::floor((pen - kInkRoom) * dpr)));
    const int right = std::min(all.width(), int(std::ceil((end + kInkRoom) * dpr)));
    Picture pic;
    pic.image = all.copy(left, 0, std::max(1, right - left), all.height());
    pic.image.setDevicePixelRatio(dpr);
    pic.left = pen - left / dpr;
    pic.baseline = kInkRoom + line.ascent();
    out.append({s.graphemes.at(i), std::move(pic)});
  }
  return out;
}

}  // namespace

QFont bodyFont(double px) {
  QFont f(QStringLiteral("Round"));
  f.setPointSizeF(px * 72.0 / 96.0);
  f.setWeight(QFont::Normal);
  f.setHintingPreference(QFont::PreferNoHinting);
  return f;
}

QTextOption bodyOption() {
  QTextOption o;
  o.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  o.setTextDirection(Qt::LeftToRight);
  o.setAlignment(Qt::AlignLeft);
  o.setUseDesignMetrics(true);
  return o;
}

std::optional<double> width(const QString& grapheme, double px) {
  if (const double* w = kept().widths.find(widthKey(grapheme, px))) return *w;
  return std::nullopt;
}

double nominalWidth(double px) {
  QHash<int, double>& nominal = kept().nominal;
  const int key = int(std::lround(px * 100));
  auto it = nominal.constFind(key);
  if (it == nominal.constEnd()) {
    // One glyph read once per size: most emoji share its advance.
    const Strip s = strip({QStringLiteral("😀")}, px);
    const QTextLine line = s.layout->lineAt(0);
    it = nominal.insert(key, line.cursorToX(s.spans[0].second) - line.cursorToX(s.spans[0].first));
  }
  return *it;
}

const Picture* picture(const QString& grapheme, const Look& look) {
  return kept().pictures.find(pictureKey(grapheme, look));
}

void want(const QStringList& graphemes, const Look& look) {
  if (graphemes.isEmpty()) return;
  if (const std::shared_ptr<Maker> maker = current().lock()) maker->_ask(graphemes, look);
}

double likelyDpr() {
  const std::optional<double> painted = kept().painted;
  if (painted) return *painted;
  return qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
}

void notePainted(double dpr) {
  kept().painted = dpr;
}

Counts counts() {
  const Kept& k = kept();
  return Counts{k.widths.count(),
                k.pictures.count(),
                k.widths.bytes(),
                k.pictures.bytes(),
                k.arrived,
                madeOnUi.load(),
                k.jobs};
}

std::shared_ptr<Maker> Maker::shared() {
  std::shared_ptr<Maker> maker = current().lock();
  if (!maker) {
    maker = std::shared_ptr<Maker>(new Maker);
    current() = maker;
  }
  return maker;
}

Maker::~Maker() = default;

void Maker::_ask(const QStringList& graphemes, const Look& look) {
  Kept& k = kept();
  QStringList job, widthKeys, pictureKeys;
  QSet<QString> seen;
  for (const QString& g : graphemes) {
    if (seen.contains(g)) continue;
    seen.insert(g);
    const QString wk = widthKey(g, look.px), pk = pictureKey(g, look);
    const bool needWidth = !k.widths.contains(wk) && !_pendingWidths.contains(wk);
    const bool needPicture = !k.pictures.contains(pk) && !_pendingPictures.contains(pk);
    if (!needWidth && !needPicture) continue;
    job.append(g);
    // The job makes both: what is asked for later of either finds it on its way.
    _pendingWidths.insert(wk);
    _pendingPictures.insert(pk);
    widthKeys.append(wk);
    pictureKeys.append(pk);
  }
  if (job.isEmpty()) return;
  ++k.jobs;
  const std::weak_ptr<Maker> self = current();
  const quint64 generation = k.generation;
  const auto stop = _worker.stopping();
  const std::thread::id ui = std::this_thread::get_id();
  _worker.post([job, look, self, generation, stop, ui, widthKeys, pictureKeys] {
    // Handed back on the UI thread: the kept entries are its own, and the maker may have gone.
    const auto land = [self, generation](std::function<void(Maker*)> fn) {
      Worker::toUiThread([self, generation, fn] {
        if (kept().generation != generation) return;
        const std::shared_ptr<Maker> maker = self.lock();
        fn(maker.get());
      });
    };
    // Whatever this job got through, its keys are no longer on their way once it ends.
    struct Done {
      std::function<void()> fn;
      ~Done() { fn(); }
    } done{[&] {
      Worker::toUiThread([self, widthKeys, pictureKeys] {
        if (const std::shared_ptr<Maker> maker = self.lock()) maker->_done(widthKeys, pictureKeys);
      });
    }};
    if (std::this_thread::get_id() == ui) madeOnUi += int(job.size());
    // Every width first, so that bubbles are laid out once for good; then the pictures, a strip at a time.
    std::vector<Strip> strips;
    QList<std::pair<QString, double>> widths;
    for (qsizetype from = 0; from < job.size(); from += kBatch) {
      if (stop->load()) return;
      strips.push_back(strip(job.mid(from, kBatch), look.px));
      const Strip& s = strips.back();
      const QTextLine line = s.layout->lineAt(0);
      for (qsizetype i = 0; i < s.graphemes.size(); ++i) {
        const auto [a, b] = s.spans[size_t(i)];
        widths.append({s.graphemes.at(i), line.cursorToX(b) - line.cursorToX(a)});
      }
    }
    land([widths, px = look.px](Maker* maker) {
      Kept& k = kept();
      QSet<QString> came;
      for (const auto& [g, w] : widths) {
        k.widths.insert(widthKey(g, px), w, sizeof(double));
        came.insert(g);
      }
      if (maker) maker->_tell(came);
    });
    for (const Strip& s : strips) {
      if (stop->load()) return;
      QList<std::pair<QString, Picture>> pictures = cut(s, look);
      land([pictures = std::move(pictures), look](Maker* maker) {
        Kept& k = kept();
        QSet<QString> came;
        for (const auto& [g, pic] : pictures) {
          k.pictures.insert(pictureKey(g, look), pic, pic.image.sizeInBytes());
          came.insert(g);
          ++k.arrived;
        }
        if (maker) maker->_tell(came);
      });
    }
  });
}

void Maker::_done(const QStringList& widthKeys, const QStringList& pictureKeys) {
  for (const QString& key : widthKeys)
    _pendingWidths.remove(key);
  for (const QString& key : pictureKeys)
    _pendingPictures.remove(key);
}

}  // namespace emoji_pictures
