// Reading a friend list through the lenient records, against bare parsing of the same bytes. Tables keyed
// from outside, filled with keys aimed at one bucket of the hash a sender can compute (Qt's constant-seeded
// std::hash<QString> for texts, the identity for ids), against ordinary keys, under that hash and under the
// process's seeded one. And a server sentence and friends' names made of graphemes whose cut ends would
// join again (runs of leading jamo, ZWJ chains), held as the readers hold them and then
// laid out as the sign-in screen's error line and the friends page's names are, against plain ones: by
// Qt's own label and elision (shown:0) and with emoji drawn from pictures made aside (shown:1).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QHashFunctions>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <cstdio>
#include <functional>
#include <unordered_map>
#include <vector>

#include "app/config/fonts.h"
#include "app/core/bounds.h"
#include "app/core/models.h"
#include "app/core/seeded_hash.h"
#include "app/core/text_bound.h"
#include "app/ui/emoji_pictures.h"
#include "app/ui/emoji_pictures_text.h"
#include "bench/support/times_reporter.h"

namespace {

std::string friendList(int n) {
  Json list = Json::array();
  for (int i = 0; i < n; ++i) {
    list.push_back(Json{{"id", i},
                        {"username", "user" + std::to_string(i)},
                        {"nickname", "친구 " + std::to_string(i)},
                        {"charVersion", i % 7},
                        {"online", i % 2 == 0},
                        {"status", i % 5 == 0 ? "dnd" : "online"},
                        {"statusUntil", 1700000000 + i}});
  }
  return Json{{"friends", list}, {"incoming", Json::array()}, {"outgoing", Json::array()}}.dump();
}

const std::string& payload() {
  static const std::string text = friendList(2000);
  return text;
}

void BM_BareParse(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(Json::parse(payload()));
}

void BM_ParseAndRead(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(FriendsData::fromJson(Json::parse(payload())));
}

BENCHMARK(BM_BareParse)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseAndRead)->Unit(benchmark::kMicrosecond);

// ---- tables keyed from outside ----

constexpr std::size_t kTextKeys = 5'000;  // the chat list's rows, the floor's name labels
constexpr std::size_t kIds = 3'000;       // the floor's characters, name tags and piles by user id

struct Identity {
  std::size_t operator()(int id) const { return std::size_t(id); }
};

// The bucket count a table made for n keys has: a sender who knows the standard library knows it too.
template <class Key, class Hash>
std::size_t bucketsFor(std::size_t n) {
  std::unordered_map<Key, int, Hash> t;
  t.reserve(n);
  return t.bucket_count();
}

// n keys made by candidate, either the first n or the first n that `sender` puts in bucket 0.
template <class Key, class SenderHash>
std::vector<Key> keys(std::size_t n, bool aimed, const std::function<Key(std::size_t)>& candidate) {
  const std::size_t buckets = bucketsFor<Key, SenderHash>(n);
  const SenderHash sender;
  std::vector<Key> out;
  out.reserve(n);
  for (std::size_t i = 0; out.size() < n; ++i) {
    Key k = candidate(i);
    if (!aimed || sender(k) % buckets == 0) out.push_back(std::move(k));
  }
  return out;
}

const std::vector<QString>& textKeys(bool aimed) {
  static const auto make = [](bool a) {
    return keys<QString, std::hash<QString>>(kTextKeys, a, [](std::size_t i) {
      return QStringLiteral("r%1").arg(i);  // a conversation key
    });
  };
  static const std::vector<QString> ordinary = make(false), aimedKeys = make(true);
  return aimed ? aimedKeys : ordinary;
}

const std::vector<int>& idKeys(bool aimed) {
  static const auto make = [](bool a) {
    return keys<int, Identity>(kIds, a, [](std::size_t i) { return int(i + 1); });
  };
  static const std::vector<int> ordinary = make(false), aimedKeys = make(true);
  return aimed ? aimedKeys : ordinary;
}

// A table made for the keys, filled, and every key found: what a refresh of the list or a presence does.
template <class Key, class Hash>
void fillAndFind(benchmark::State& state, const std::vector<Key>& keys) {
  for (auto _ : state) {
    std::unordered_map<Key, int, Hash> table;
    table.reserve(keys.size());
    for (const Key& k : keys)
      table.emplace(k, 0);
    std::size_t found = 0;
    for (const Key& k : keys)
      found += table.count(k);
    benchmark::DoNotOptimize(found);
  }
}

void BM_TextTable(benchmark::State& state) {
  const bool seeded = state.range(0) != 0, aimed = state.range(1) != 0;
  if (seeded)
    fillAndFind<QString, seeded_hash::Hash>(state, textKeys(aimed));
  else
    fillAndFind<QString, std::hash<QString>>(state, textKeys(aimed));
}

void BM_IdTable(benchmark::State& state) {
  const bool seeded = state.range(0) != 0, aimed = state.range(1) != 0;
  if (seeded)
    fillAndFind<int, seeded_hash::Hash>(state, idKeys(aimed));
  else
    fillAndFind<int, Identity>(state, idKeys(aimed));
}

BENCHMARK(BM_TextTable)
    ->ArgNames({"seeded", "aimed"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IdTable)
    ->ArgNames({"seeded", "aimed"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// ---- graphemes that would join again ----

// Units of one grapheme longer than a grapheme keeps, whose cut end would join the next unit's start,
// repeated far past the bound: runs of leading jamo closed by a vowel (kind 1), emoji chains joined by
// ZWJ (kind 2). The plain peer (kind 0) is Korean syllables of as many UTF-16 units; single emoji
// (kind 3) show what colour emoji cost by themselves, joined or not.
QString text(int kind, qsizetype units) {
  const QString woman = QString::fromUcs4(U"\U0001F469"), zwj(QChar(0x200D));
  const QString unit = kind == 1   ? QString(17, QChar(0x1100)) + QChar(0x1161)
                       : kind == 2 ? (woman + zwj).repeated(12) + woman
                       : kind == 3 ? woman
                                   : QStringLiteral("가나다라마바사");
  return unit.repeated(units / unit.size() + 1).left(units);
}

QFont roundFont(int px) {
  QFont f(fonts::kRound);
  f.setPixelSize(px);
  f.setWeight(QFont::Bold);
  return f;
}

// Until the worker has made every emoji picture asked for: what a screen shows once they have come.
void picturesMade() {
  const std::shared_ptr<emoji_pictures::Maker> maker = emoji_pictures::Maker::shared();
  for (int i = 0; i < 2'000 && maker->pending() > 0; ++i)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  QCoreApplication::processEvents();
}

// A failed sign-in's message as the API client holds it, set on a wrapping label of the sign-in screen's
// width and painted.
void BM_SignInError(benchmark::State& state) {
  const QString raw = text(int(state.range(0)), 50'000);
  const bool pictured = state.range(1) == 1;
  std::unique_ptr<QLabel> label;
  if (pictured) {
    label = std::make_unique<EmojiLabel>(roundFont(13), 0xFFC7431D);
  } else {
    label = std::make_unique<QLabel>();
    label->setFont(roundFont(13));
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
  }
  QImage canvas(320, 2'000, QImage::Format_ARGB32_Premultiplied);
  if (pictured) {
    label->setText(text_bound::sentence(raw));
    label->resize(320, label->heightForWidth(320));
    label->render(&canvas);
    picturesMade();
  }
  for (auto _ : state) {
    // The text set anew each time, as a second refusal is laid out again.
    label->setText(QString());
    label->setText(text_bound::sentence(raw));
    label->resize(320, label->heightForWidth(320));
    label->render(&canvas);
  }
}

// Friends' names as the records hold them, each cut to the friends page's name column and painted.
void BM_FriendNames(benchmark::State& state) {
  constexpr int kFriends = 200;
  const QString raw = text(int(state.range(0)), 5'000);
  const bool pictured = state.range(1) == 1;
  const QFont font = roundFont(15);
  const QFontMetricsF metrics(font);
  QImage canvas(240, 40, QImage::Format_ARGB32_Premultiplied);
  QPainter p(&canvas);
  p.setFont(font);
  const auto one = [&] {
    const QString name = text_bound::name(raw);
    if (pictured) {
      emoji_pictures::Text t(name, font, 0xFF000000);
      t.layOut(200, true);
      t.paint(p, QPointF(0, 0));
      return t.shown().size();
    }
    const QString shown = metrics.elidedText(name, Qt::ElideRight, 200);
    p.drawText(QRectF(0, 0, 240, 40), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    return shown.size();
  };
  if (pictured) {
    one();
    picturesMade();
  }
  for (auto _ : state) {
    qsizetype shown = 0;
    for (int i = 0; i < kFriends; ++i)
      shown += one();
    benchmark::DoNotOptimize(shown);
  }
}

BENCHMARK(BM_SignInError)
    ->ArgNames({"kind", "shown"})
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FriendNames)
    ->ArgNames({"kind", "shown"})
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  fonts::registerRound();
  const std::shared_ptr<emoji_pictures::Maker> maker = emoji_pictures::Maker::shared();
  runBenchmarks(&argc, argv, [](const TimesReporter& t) {
    if (const double r = t.ratio("BM_ParseAndRead", "BM_BareParse"))
      std::printf("records over bare parse: %.2fx\n", r);
    for (const char* table : {"BM_TextTable", "BM_IdTable"}) {
      const std::string name(table);
      if (const double r = t.ratio(name + "/seeded:0/aimed:1", name + "/seeded:0/aimed:0"))
        std::printf("%s, aimed keys over ordinary ones, the sender's hash: %.1fx\n", table, r);
      if (const double r = t.ratio(name + "/seeded:1/aimed:1", name + "/seeded:1/aimed:0"))
        std::printf("%s, aimed keys over ordinary ones, the seeded hash: %.2fx\n", table, r);
    }
    for (const char* shown : {"0", "1"}) {
      const std::string at = std::string("/shown:") + shown;
      const char* how = *shown == '0' ? "Qt's own" : "emoji as pictures";
      for (const char* kind : {"1", "2", "3"}) {
        const char* what = *kind == '1' ? "jamo runs" : *kind == '2' ? "ZWJ chains" : "single emoji";
        const std::string sign = std::string("BM_SignInError/kind:"), names = "BM_FriendNames/kind:";
        if (const double r = t.ratio(sign + kind + at, sign + "0" + at))
          std::printf("%s: a sign-in error of %s over a plain one: %.2fx\n", how, what, r);
        if (const double r = t.ratio(names + kind + at, names + "0" + at))
          std::printf("%s: friends named by %s over plain names: %.2fx\n", how, what, r);
      }
    }
  });
  return 0;
}
