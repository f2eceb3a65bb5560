// A conversation of 10,000 stored messages: opening it again once loaded (and the first time, its rows
// built) to its first painted frame, and scrolling through it, against a plain list view over the same texts
// with word wrap in the same run. The measured rows after an open are printed too: they stay a screenful
// whatever the conversation's length. The longest chat of the shortest lines: laid out and scrolled.
// Messages arriving in the open conversation, one and a burst of 1,000, to the painted frame, with the UI
// thread's longest stall, against a conversation of 20 and a plain list fed the same rows. And a chat of
// 1,000 joined emoji arriving against one of as many Korean letters, and one of 1,000 different emoji never
// shown before, until all in sight are painted, with the UI thread's longest stall meanwhile.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QListView>
#include <QScrollBar>
#include <QSet>
#include <QStringListModel>
#include <QTimeZone>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <random>

#include "app/core/resets.h"
#include "app/ui/message_list.h"
#include "app/ui/message_rows.h"
#include "bench/support/stall_probe.h"
#include "bench/support/times_reporter.h"

namespace {

constexpr int kMessages = 10'000;
constexpr int kWidth = 420, kHeight = 760;
constexpr int kStep = 90;  // px of one scroll step, a wheel notch or so

const QTimeZone kZone(9 * 3600);

QList<ChatMsg> conversation() {
  static const QStringList words = {
      QStringLiteral("오늘"), QStringLiteral("공원에"), QStringLiteral("갔는데"), QStringLiteral("다람쥐가"),
      QStringLiteral("정말"), QStringLiteral("많았어"), QStringLiteral("ok"),     QStringLiteral("ㅋㅋㅋ"),
      QStringLiteral("내일"), QStringLiteral("같이"),   QStringLiteral("산책"),   QStringLiteral("갈래?")};
  std::mt19937 rng(7);
  QList<ChatMsg> out;
  qint64 ts = 1'800'000'000'000;
  for (int i = 0; i < kMessages; ++i) {
    ChatMsg m;
    m.id = QStringLiteral("c-%1").arg(i, 32, 10, QLatin1Char('0'));
    m.from = (rng() % 3 == 0) ? 1 : 2;
    const int n = 1 + int(rng() % (rng() % 5 == 0 ? 40 : 8));
    QStringList text;
    for (int k = 0; k < n; ++k)
      text << words[int(rng() % words.size())];
    m.text = text.join(u' ');
    ts += 5'000 + qint64(rng() % 400'000);
    m.ts = ts;
    out.append(m);
  }
  return out;
}

const QList<ChatMsg>& messages() {
  static const QList<ChatMsg> all = conversation();
  return all;
}

QList<MessageRow> rowsOf(const QList<ChatMsg>& msgs) {
  QList<MessageRow> out;
  for (const chat_screen::ChatRow& r : chat_screen::rows(msgs, {}, kZone)) {
    MessageRow row;
    row.row = r;
    row.mine = !r.isDay() && r.from() == 1;
    row.name = QStringLiteral("다람쥐");
    out.append(row);
  }
  return out;
}

// The rows as the conversation screen takes them: what they are made of is gathered (the senders' looks
// among it), and they are built only when no kept rows were made of the same.
QList<MessageRow> openRows(const QString& key = QStringLiteral("d2")) {
  const QList<ChatMsg>& msgs = messages();
  QSet<qint64> senders;
  for (const ChatMsg& m : msgs)
    senders.insert(m.from);
  chat_screen::RowsSource source{key, msgs, {}, kZone, QStringLiteral("1d")};
  for (qint64 id : senders)
    source.looks += QStringLiteral("|f%1:0:3:다람쥐").arg(id);
  return chat_screen::builtRows(source, [&] { return rowsOf(msgs); });
}

QStringList textsOf(const QList<ChatMsg>& msgs) {
  QStringList out;
  for (const ChatMsg& m : msgs)
    out << m.text;
  return out;
}

struct Ours {
  QWidget window;
  MessageList* list;
  explicit Ours(const QString& key = QStringLiteral("d2")) {
    list = new MessageList(&window);
    list->model()->setZone(kZone);
    list->setGeometry(0, 0, kWidth, kHeight);
    window.resize(kWidth, kHeight);
    window.show();
    list->setRows(openRows(key));
    QCoreApplication::processEvents();
  }
  QAbstractItemView* view() const { return list->view(); }
};

struct Plain {
  QWidget window;
  QListView* view;
  QStringListModel model;
  Plain() : model(textsOf(messages())) {
    view = new QListView(&window);
    view->setGeometry(0, 0, kWidth, kHeight);
    view->setWordWrap(true);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setModel(&model);
    window.resize(kWidth, kHeight);
    window.show();
    view->scrollToBottom();
    QCoreApplication::processEvents();
  }
};

// Opening a conversation already loaded, as the goal is put: its rows were built at an earlier open.
void BM_OpenOurs(benchmark::State& state) {
  (void)openRows();
  int measured = 0;
  for (auto _ : state) {
    Ours ours;
    benchmark::DoNotOptimize(ours.view()->viewport()->grab());
    measured = ours.list->view()->measuredRows();
  }
  state.counters["measured"] = measured;
}

// The first open, its rows built: a conversation of the same messages under a key not shown before.
void BM_OpenOursFirst(benchmark::State& state) {
  (void)messages();
  static int n = 0;  // across the runs of this benchmark: no key comes back
  for (auto _ : state) {
    Ours ours(QStringLiteral("d%1").arg(1000 + n++));
    benchmark::DoNotOptimize(ours.view()->viewport()->grab());
  }
}

void BM_OpenPlain(benchmark::State& state) {
  (void)messages();
  for (auto _ : state) {
    Plain plain;
    benchmark::DoNotOptimize(plain.view->viewport()->grab());
  }
}

// The shares of an open: the time line built, and every row measured once.
void BM_OpenRowsOnly(benchmark::State& state) {
  (void)messages();
  for (auto _ : state)
    benchmark::DoNotOptimize(rowsOf(messages()).size());
}

void BM_OpenMeasureOnly(benchmark::State& state) {
  const QList<MessageRow> rows = rowsOf(messages());
  for (auto _ : state) {
    int h = 0;
    for (const MessageRow& r : rows)
      h += MessageDelegate::geometry(r, kWidth, kZone).height;
    benchmark::DoNotOptimize(h);
  }
}

// One step up the conversation and the frame that shows it; back at the bottom after the top.
template <class List>
void scrollThrough(benchmark::State& state, QAbstractItemView* view) {
  QScrollBar* bar = view->verticalScrollBar();
  bar->setValue(bar->maximum());
  for (auto _ : state) {
    int v = bar->value() - kStep;
    if (v <= 0) v = bar->maximum();
    bar->setValue(v);
    benchmark::DoNotOptimize(view->viewport()->grab());
  }
}

void BM_ScrollOurs(benchmark::State& state) {
  static Ours* ours = new Ours;  // kept for the process: scrolling reuses the measured rows
  scrollThrough<Ours>(state, ours->view());
}

void BM_ScrollPlain(benchmark::State& state) {
  static Plain* plain = new Plain;
  scrollThrough<Plain>(state, plain->view);
}

// The longest chat the relay takes, made of the shortest lines: 2,000 code points in 1,000 lines, the
// most a bubble ever lays out (a longer text is cut to that many). Laid out (the row measured), and one
// scroll step inside its bubble, which is too tall for a kept picture and is painted where it stands;
// against a plain list view with word wrap over the same text.
QString shortLines() {
  return QStringLiteral("가\n").repeated(999) + QStringLiteral("가");
}

// Each of another first letter when n is given: a text laid out before is not laid out again.
QList<MessageRow> shortLinesRows(int n = 0) {
  ChatMsg m;
  m.id = QStringLiteral("c-lines");
  m.from = 2;
  m.ts = 1'800'000'000'000;
  m.text = shortLines();
  m.text[0] = QChar(0xAC00 + n % 11'172);
  return rowsOf({m});
}

void BM_LongLinesMeasureOurs(benchmark::State& state) {
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const QList<MessageRow> rows = shortLinesRows(n++);
    state.ResumeTiming();
    benchmark::DoNotOptimize(MessageDelegate::geometry(rows.last(), kWidth, kZone).height);
  }
}

void BM_LongLinesMeasurePlain(benchmark::State& state) {
  QStringListModel model(QStringList{shortLines()});
  QListView view;
  view.setWordWrap(true);
  view.resize(kWidth, kHeight);
  QStyleOptionViewItem option;
  option.initFrom(&view);
  option.rect = QRect(0, 0, kWidth, kHeight);
  option.features |= QStyleOptionViewItem::WrapText;
  for (auto _ : state)
    benchmark::DoNotOptimize(view.itemDelegate()->sizeHint(option, model.index(0)).height());
}

void BM_LongLinesScrollOurs(benchmark::State& state) {
  static QWidget* window = [] {
    auto* w = new QWidget;
    auto* list = new MessageList(w);
    list->model()->setZone(kZone);
    list->setGeometry(0, 0, kWidth, kHeight);
    w->resize(kWidth, kHeight);
    w->show();
    list->setRows(shortLinesRows());
    QCoreApplication::processEvents();
    return w;
  }();
  scrollThrough<Ours>(state, window->findChild<MessageList*>()->view());
}

void BM_LongLinesScrollPlain(benchmark::State& state) {
  static QListView* view = [] {
    auto* v = new QListView;
    v->setModel(new QStringListModel(QStringList{shortLines()}, v));
    v->resize(kWidth, kHeight);
    v->setWordWrap(true);
    v->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    v->show();
    QCoreApplication::processEvents();
    return v;
  }();
  scrollThrough<Plain>(state, view);
}

// ---- messages arriving in the open conversation ----

constexpr int kShort = 20;  // a short conversation, for what a new message costs anyway
constexpr int kBurst = 1000;

// What the conversation screen gives each row besides its message: the sender's look.
void dressRow(MessageRow& row) {
  if (row.row.isDay()) return;
  row.mine = row.row.from() == 1;
  row.name = QStringLiteral("다람쥐");
}

// The newest `count` messages of the conversation, in a list of their own as the store's is.
QList<ChatMsg> newest(int count) {
  QList<ChatMsg> out = messages().mid(messages().size() - count);
  out.detach();
  return out;
}

// A chat from the peer a few seconds after the last.
ChatMsg arriving(const QList<ChatMsg>& msgs, int n, const QString& text) {
  ChatMsg m;
  m.id = QStringLiteral("n-%1").arg(n, 32, 10, QLatin1Char('0'));
  m.from = 2;
  m.ts = msgs.last().ts + 3'000;
  m.text = text;
  return m;
}

// The conversation open on screen, fed as the screen feeds it: opened with the rows kept from an earlier
// open (shared, as the screen takes them), then the store's list grows and the rows that changed follow it.
struct OpenOurs {
  QWidget window;
  MessageList* list;
  QList<ChatMsg> msgs;
  chat_screen::Timeline timeline;
  int next = 0;
  explicit OpenOurs(int count) : msgs(newest(count)) {
    list = new MessageList(&window);
    list->model()->setZone(kZone);
    list->setGeometry(0, 0, kWidth, kHeight);
    window.resize(kWidth, kHeight);
    window.show();
    const chat_screen::RowsSource source{
        QStringLiteral("d-open%1").arg(count), msgs, {}, kZone, QStringLiteral("1d")};
    list->setRows(
        chat_screen::builtRows(source, [&] { return chat_screen::dressedRows(msgs, {}, kZone, dressRow); }));
    timeline.reset(msgs, {}, kZone);
    QCoreApplication::processEvents();
    frame();
  }
  void arrive(const QString& text) {
    msgs.append(arriving(msgs, next++, text));
    list->change([this](MessageModel& model) { timeline.follow(model, msgs, {}, dressRow); });
  }
  void frame() { benchmark::DoNotOptimize(list->view()->viewport()->grab()); }
};

// A plain list view fed the same: a row inserted and its text set. Its rows take the first row's height: with
// a height for each, the plain view measures every row again at each insertion (130 ms at 10,000), which
// would make any list look fast beside it.
struct OpenPlain {
  QWidget window;
  QListView* view;
  QStringListModel model;
  explicit OpenPlain(int count) : model(textsOf(newest(count))) {
    view = new QListView(&window);
    view->setGeometry(0, 0, kWidth, kHeight);
    view->setWordWrap(true);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setUniformItemSizes(true);
    view->setModel(&model);
    window.resize(kWidth, kHeight);
    window.show();
    view->scrollToBottom();
    QCoreApplication::processEvents();
    frame();
  }
  void arrive(const QString& text) {
    const int n = model.rowCount();
    model.insertRows(n, 1);
    model.setData(model.index(n), text);
    view->scrollToBottom();
  }
  void frame() { benchmark::DoNotOptimize(view->viewport()->grab()); }
};

const QString kArriving = QStringLiteral("방금 도착한 메시지야 ㅋㅋ 내일 같이 산책 갈래?");

// One message into the open conversation, from its arrival to the painted frame; the slowest of the runs
// is the UI thread's longest stall for one.
template <class Open>
void newMessage(benchmark::State& state) {
  (void)messages();
  static std::map<int, Open*> open;  // one per length, kept for the process: the conversation grows
  Open*& list = open[int(state.range(0))];
  if (!list) list = new Open(int(state.range(0)));
  qint64 longest = 0;
  for (auto _ : state) {
    QElapsedTimer t;
    t.start();
    list->arrive(kArriving);
    list->frame();
    longest = std::max(longest, t.nsecsElapsed());
  }
  state.counters["longest_ms"] = double(longest) / 1e6;
}

void BM_NewMessageOurs(benchmark::State& state) {
  newMessage<OpenOurs>(state);
}

void BM_NewMessagePlain(benchmark::State& state) {
  newMessage<OpenPlain>(state);
}

// A burst of 1,000 messages, each arriving in a turn of the event loop of its own as frames do, into a
// conversation of 10,000, until the frame that shows the last; the longest the UI thread went without
// running a 1 ms timer meanwhile.
template <class Open>
void burst(benchmark::State& state) {
  (void)messages();
  qint64 longest = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto list = std::make_unique<Open>(kMessages);
    state.ResumeTiming();
    StallProbe probe;
    int sent = 0;
    QTimer feed;
    feed.setInterval(0);
    QObject::connect(&feed, &QTimer::timeout, [&] {
      list->arrive(kArriving);
      if (++sent == kBurst) feed.stop();
    });
    feed.start();
    while (sent < kBurst)
      QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    list->frame();
    longest = std::max(longest, probe.longest());
    state.PauseTiming();
    list.reset();
    state.ResumeTiming();
  }
  state.counters["longest_ms"] = double(longest);
}

void BM_BurstOurs(benchmark::State& state) {
  burst<OpenOurs>(state);
}

void BM_BurstPlain(benchmark::State& state) {
  burst<OpenPlain>(state);
}

// A chat of 1,000 "👩‍👩 " (4,000 code points, as many as a chat may hold) arriving in the open
// conversation until painted, against the same length of Korean letters. Each text starts with its own
// number: no two are the same message.
QString emojiChat() {
  return QStringLiteral("👩‍👩 ").repeated(kBurst);
}

QString koreanChat() {
  return QStringLiteral("다람쥐 ").repeated(kBurst);
}

void arriveText(benchmark::State& state, const QString& text) {
  (void)messages();
  OpenOurs open(kShort);
  qint64 longest = 0;
  int n = 0;
  for (auto _ : state) {
    QElapsedTimer t;
    t.start();
    open.arrive(QString::number(n++) + u' ' + text);
    open.frame();
    longest = std::max(longest, t.nsecsElapsed());
  }
  state.counters["longest_ms"] = double(longest) / 1e6;
}

void BM_ArriveEmoji(benchmark::State& state) {
  arriveText(state, emojiChat());
}

// The worst of emoji: 1,000 different ones, none shown before (what is kept of them let go each time),
// timed until every emoji in sight is painted from its picture. The bubble shows at the first frame; the
// widths and pictures are made on a worker and land while the event loop runs. The UI thread's longest stall
// over the whole of it, and the first frame's time, are counted apart.
void BM_ArriveEmojiNew(benchmark::State& state) {
  (void)messages();
  QString text;
  for (char32_t c = 0x1F300; text.size() < 4 * kBurst; ++c)
    if (c < 0x1F650 || (c >= 0x1F680 && c < 0x1F700) || c >= 0x1F90C) text += QString::fromUcs4(&c, 1) + u' ';
  qint64 longest = 0, firstFrame = 0;
  int n = 0, unfinished = 0;
  for (auto _ : state) {
    state.PauseTiming();
    resets::runAll();
    auto open = std::make_unique<OpenOurs>(kShort);
    state.ResumeTiming();
    StallProbe probe;
    QElapsedTimer t;
    t.start();
    open->arrive(QString::number(n++) + u' ' + text);
    open->frame();
    firstFrame = std::max(firstFrame, t.nsecsElapsed());
    const MessageModel* model = open->list->model();
    const QDeadlineTimer deadline(10'000);
    while (!deadline.hasExpired()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
      if (model->waitingForEmoji() > 0) continue;
      open->frame();  // a row told of its emoji waits again for those still missing
      if (model->waitingForEmoji() == 0) break;
    }
    unfinished += model->waitingForEmoji() > 0;
    longest = std::max(longest, probe.longest());
    state.PauseTiming();
    open.reset();
    state.ResumeTiming();
  }
  state.counters["longest_ms"] = double(longest);
  state.counters["first_frame_ms"] = double(firstFrame) / 1e6;
  state.counters["unfinished"] = unfinished;
}

void BM_ArriveKorean(benchmark::State& state) {
  arriveText(state, koreanChat());
}

BENCHMARK(BM_OpenOurs)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_OpenOursFirst)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_OpenPlain)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_OpenRowsOnly)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_OpenMeasureOnly)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_ScrollOurs)->Unit(benchmark::kMicrosecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_ScrollPlain)->Unit(benchmark::kMicrosecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_LongLinesMeasureOurs)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_LongLinesMeasurePlain)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_LongLinesScrollOurs)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_LongLinesScrollPlain)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_NewMessageOurs)
    ->Arg(kShort)
    ->Arg(kMessages)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_NewMessagePlain)
    ->Arg(kShort)
    ->Arg(kMessages)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_BurstOurs)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_BurstPlain)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ArriveEmoji)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_ArriveKorean)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_ArriveEmojiNew)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

void summary(const TimesReporter& t) {
  const double open = t.ratio("BM_OpenOurs", "BM_OpenPlain");
  const double scroll = t.ratio("BM_ScrollOurs", "BM_ScrollPlain");
  // Only the rows in sight are laid out: opening costs a fraction of what the plain list's full layout does.
  const double first = t.ratio("BM_OpenOursFirst", "BM_OpenPlain");
  if (open > 0)
    std::printf(
        "open a loaded conversation of %d messages to the first frame, ours / plain list: %.2fx "
        "(goal 0.25x: %s)\n",
        kMessages, open, open <= 0.25 ? "met" : "missed");
  if (first > 0) std::printf("its first open, rows built, ours / plain list: %.2fx\n", first);
  if (scroll > 0)
    std::printf("one scroll step and its frame, ours / plain list: %.2fx (goal 1.5x: %s)\n", scroll,
                scroll <= 1.5 ? "met" : "missed");
  const double linesMeasure = t.ratio("BM_LongLinesMeasureOurs", "BM_LongLinesMeasurePlain");
  const double linesScroll = t.ratio("BM_LongLinesScrollOurs", "BM_LongLinesScrollPlain");
  if (linesMeasure > 0)
    std::printf("the longest chat in 1,000 lines laid out: %.2f ms, ours / plain list: %.2fx\n",
                t.real("BM_LongLinesMeasureOurs"), linesMeasure);
  if (linesScroll > 0)
    std::printf("a scroll step inside it and its frame: %.2f ms, ours / plain list: %.2fx\n",
                t.real("BM_LongLinesScrollOurs"), linesScroll);

  const std::string longOurs = "BM_NewMessageOurs/" + std::to_string(kMessages);
  const std::string shortOurs = "BM_NewMessageOurs/" + std::to_string(kShort);
  const std::string longPlain = "BM_NewMessagePlain/" + std::to_string(kMessages);
  const std::string shortPlain = "BM_NewMessagePlain/" + std::to_string(kShort);
  const auto under = [](double ms) { return ms <= 100 ? "met" : "missed"; };
  if (t.real(longOurs) > 0) {
    const double longest = t.counter(longOurs, "longest_ms");
    std::printf(
        "one message into an open conversation of %d to the frame: %.2f ms (longest %.1f ms, goal 100 ms: "
        "%s); into one of %d: %.2f ms; %d / %d: %.2fx (goal about 1x)\n",
        kMessages, t.real(longOurs), longest, under(longest), kShort, t.real(shortOurs), kMessages, kShort,
        t.ratio(longOurs, shortOurs));
  }
  if (t.real(longPlain) > 0)
    std::printf("  the plain list: %.2f ms into %d, %.2f ms into %d; ours / plain list: %.3fx and %.3fx\n",
                t.real(longPlain), kMessages, t.real(shortPlain), kShort, t.ratio(longOurs, longPlain),
                t.ratio(shortOurs, shortPlain));
  if (t.real("BM_BurstOurs") > 0) {
    const double longest = t.counter("BM_BurstOurs", "longest_ms");
    std::printf(
        "a burst of %d messages into a conversation of %d to the frame: %.0f ms, longest UI stall %.0f ms "
        "(goal 100 ms: %s); ours / plain list: %.2fx (the plain list's longest stall %.0f ms)\n",
        kBurst, kMessages, t.real("BM_BurstOurs"), longest, under(longest),
        t.ratio("BM_BurstOurs", "BM_BurstPlain"), t.counter("BM_BurstPlain", "longest_ms"));
  }
  if (t.real("BM_ArriveEmoji") > 0) {
    const double longest =
        std::max(t.counter("BM_ArriveEmoji", "longest_ms"), t.counter("BM_ArriveKorean", "longest_ms"));
    std::printf(
        "a chat of %d joined emoji arriving to the frame: %.2f ms, of as many Korean letters: %.2f ms; "
        "emoji / letters: %.2fx (goal a few times); longest %.1f ms (goal 100 ms: %s)\n",
        kBurst, t.real("BM_ArriveEmoji"), t.real("BM_ArriveKorean"),
        t.ratio("BM_ArriveEmoji", "BM_ArriveKorean"), longest, under(longest));
  }
  if (t.real("BM_ArriveEmojiNew") > 0) {
    const double longest = t.counter("BM_ArriveEmojiNew", "longest_ms");
    std::printf(
        "a chat of %d different emoji, none shown before: the UI thread's longest stall %.1f ms (goal 100 "
        "ms: "
        "%s), its first frame %.1f ms, every emoji in sight painted after %.1f ms%s; the same length of "
        "Korean "
        "to the frame: %.2f ms (longest %.1f ms); emoji painted / letters: %.2fx\n",
        kBurst, longest, under(longest), t.counter("BM_ArriveEmojiNew", "first_frame_ms"),
        t.real("BM_ArriveEmojiNew"),
        t.counter("BM_ArriveEmojiNew", "unfinished") > 0 ? " (NOT ALL CAME)" : "", t.real("BM_ArriveKorean"),
        t.counter("BM_ArriveKorean", "longest_ms"), t.ratio("BM_ArriveEmojiNew", "BM_ArriveKorean"));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // Repetitions of the pairs interleaved, so both see the same machine load.
  return runBenchmarks(&argc, argv, summary, {"--benchmark_enable_random_interleaving=true"}) ? 0 : 1;
}
