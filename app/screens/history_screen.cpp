/*
 * Shows the history page: a bar offering to open everything unopened on the floor, above a
 * timeline of items. SessionHistory adapts the session to the HistorySource that the timeline and
 * the item detail read, and answers with empty values once the session is gone. The page itself
 * follows item and floor room changes to keep the bar's count right, and tells the session once,
 * when it is built, that the history was opened.
 */
#include "app/screens/history_screen.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "app/core/item_store.h"
#include "app/core/launch.h"
#include "app/core/relay.h"
#include "app/core/runtime.h"
#include "app/state/session.h"
#include "app/ui/item_detail.h"
#include "app/ui/item_timeline_body.h"
#include "app/ui/paper_page.h"
#include "app/ui/router.h"
#include "app/ui/widgets.h"
#include "app/ui/wrap_label.h"

namespace {

// The session's items, names, pictures and item calls, for as long as the session lives.
class SessionHistory final : public HistorySource {
 public:
  // Changes, voice hooks and clock are taken once here, so their getters work without asking
  // whether the session still lives.
  explicit SessionHistory(const ScreenContext& ctx) : _session(&ctx.session), _local(ctx.localClock()) {
    _changes = anyOf({ctx.itemChanges(), ctx.accountChanges({AccountPart::user}), ctx.roomChanges()});
    _voice = ctx.voiceHooks();
  }

  qint64 me() const override { return _session ? _session->relay().myUid() : 0; }
  QList<ItemView> items(int limit, std::optional<bool> sent) const override {
    return _session ? _session->relay().items(limit, sent) : QList<ItemView>{};
  }
  QString nameOf(qint64 id) const override {
    return _session ? _session->nameOf(id) : User::shownName(QString());
  }
  QList<StoredItem> outboxFor(qint64 person, qint64 room) const override {
    return _session ? _session->relay().outboxFor(person, room) : QList<StoredItem>{};
  }
  QCoro::Task<std::optional<QByteArray>> image(QString id) override {
    if (!_session) co_return std::nullopt;
    // The shared pointer stays in the coroutine's frame, so the store outlives the wait even if
    // the session goes meanwhile.
    const std::shared_ptr<ItemStore> store = _session->relay().store();
    co_return co_await store->image(me(), id);
  }
  QCoro::Task<> openFromHistory(QString id) override {
    if (_session) co_await _session->openFromHistory(std::move(id));
  }
  QCoro::Task<> deleteItem(QString id) override {
    if (_session) co_await _session->deleteItem(std::move(id));
  }
  Changes changes() const override { return _changes; }
  VoiceHooks voice() const override { return _voice; }
  LocalClock localClock() const override { return _local; }

 private:
  QPointer<Session> _session;
  LocalClock _local;
  Changes _changes;
  VoiceHooks _voice;
};

}  // namespace

std::shared_ptr<HistorySource> history_screen::sourceOf(const ScreenContext& ctx) {
  return std::make_shared<SessionHistory>(ctx);
}

QCoro::Task<> history_screen::showItemDetail(QWidget* from, const ScreenContext& ctx, StoredItem item) {
  co_await showItemDetail(from, sourceOf(ctx), std::move(item));
}

// ---- OpenAllBar ----

OpenAllBar::OpenAllBar(QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(metrics::inset.noticeBar);
  row->setSpacing(10);
  TextStyle style;
  style.size = 13.5;
  style.weight = 700;
  style.colour = pal::c(pal::ink);
  _text = new WrapLabel({}, style, this);
  _text->setMaxLines(2);
  _button = new PaperButton(QStringLiteral("바닥에서 모두 열기"), this);
  _button->setSmall(true);
  _button->setPrimary(true);
  row->addWidget(_text, 1);
  row->addWidget(_button, 0, Qt::AlignVCenter);
}

// With 3 the line reads "바닥에 안 편 것이 3통 쌓여 있어요". Whether the bar shows at all is decided by
// HistoryScreen::_sync().
void OpenAllBar::setCount(int count) {
  _count = count;
  _text->setText(QStringLiteral("바닥에 안 편 것이 ") + QString::number(count) +
                 QStringLiteral("통 쌓여 있어요"));
}

QString OpenAllBar::text() const {
  return _text->text();
}

void OpenAllBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(pal::c(pal::ink), 1.4));
  p.setBrush(pal::c(pal::highlight));
  // The inset is half the pen's width of 1.4, which keeps the whole stroke inside: at a width of
  // 300 the outline runs from 0.7 to 299.3 and its outer edge from 0 to 300.
  p.drawRoundedRect(QRectF(rect()).adjusted(0.7, 0.7, -0.7, -0.7), 10, 10);
}

// ---- HistoryScreen ----

HistoryScreen::HistoryScreen(const ScreenContext& ctx, QWidget* parent) : QWidget(parent), _ctx(ctx) {
  // A plain QWidget fills its background from the palette's Window colour only with this set.
  setAutoFillBackground(true);
  QPalette page = palette();
  page.setColor(QPalette::Window, pal::c(pal::page));
  setPalette(page);
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(0);
  _bar = new AppBar(QStringLiteral("주고받은 것"), this);
  box->addWidget(_bar);
  auto* barBox = new QVBoxLayout;
  barBox->setContentsMargins(metrics::inset.underBar);
  _openAll = new OpenAllBar(this);
  // The button is a descendant of the page and goes with it, so the plain `this` is enough here.
  _openAll->button()->setAction([this] { _openAllOnFloor(); });
  barBox->addWidget(_openAll);
  box->addLayout(barBox);
  _body = new ItemTimelineBody(history_screen::sourceOf(ctx), false, this);
  box->addWidget(_body, 1);
  // The floor room matters as well as the items, because _sync() counts only what is unopened in
  // the session's current room.
  anyOf({_ctx.itemChanges(), _ctx.roomChanges({RoomPart::floorRoom})})(this, [this] { _sync(); });
  _sync();
  // Once per opening: the item notifications go and what came counts as seen.
  launch(_ctx.session.historyOpened(), QStringLiteral("[history] 열어 봄"));
}

void HistoryScreen::_sync() {
  const int count = _ctx.session.relay().unopenedCountIn(_ctx.session.roomId());
  _openAll->setCount(count);
  // The bar is for several items at once: it stays hidden at 0 and 1 and shows from 2.
  _openAll->setVisible(count > 1);
}

// The scene is told first, so the items open even where no router is found and the page stays.
// Leaving comes last, since nothing after it may need this page.
void HistoryScreen::_openAllOnFloor() {
  _ctx.session.scene().openAll();
  _ctx.session.toast(QStringLiteral("바닥에서 차례로 펴 볼게요"));
  if (Router* router = Router::of(this)) router->go(QStringLiteral("/"));
}
