// The throw sheet's drawing: the pad on the process's throw document, and the strip of drawings kept on
// the server, any of which can be thrown instead of the pad.
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/core/api.h"
#include "app/core/applog.h"
#include "app/core/launch.h"
#include "app/core/prefs.h"
#include "app/draw/draw_pad.h"
#include "app/draw/layer_doc.h"
#include "app/scene/textures.h"
#include "app/screens/throw_parts.h"
#include "app/screens/throw_sheet_state.h"
#include "app/state/session.h"
#include "app/ui/char_avatar.h"
#include "app/ui/draw_canvas.h"
#include "app/ui/draw_tools.h"
#include "app/ui/layer_panel.h"
#include "app/ui/widgets.h"

namespace {

constexpr int kPadWidth = 340;

// Scales the picture to fit a square and rounds its corners. A 200 by 100 picture in 180 becomes
// 180 by 90 at y 45, with clear bands above and below. Data that cannot be decoded gives a fully
// transparent square, so callers need no null check.
QPixmap roundedFit(const QByteArray& png, int side) {
  const QImage image = QImage::fromData(png);
  QPixmap out(side, side);
  out.fill(Qt::transparent);
  if (image.isNull()) return out;
  QPainter p(&out);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const QSizeF fit = QSizeF(image.size()).scaled(side, side, Qt::KeepAspectRatio);
  const QRectF r((side - fit.width()) / 2, (side - fit.height()) / 2, fit.width(), fit.height());
  QPainterPath clip;
  clip.addRoundedRect(r, 12, 12);
  p.setClipPath(clip);
  p.drawImage(r, image);
  return out;
}

}  // namespace

// Only creates the widgets, with the pad and the picked drawing both in the column. Which of them
// shows, the strip's title, its tiles and the save action come from _syncDrawing(), so that has to
// run before the result is complete.
QWidget* ThrowSheetState::_buildDrawing() {
  auto* box = new QWidget(_body);
  auto* col = throw_parts::column(box, 10);

  _padBox = new QWidget(box);
  auto* pad = throw_parts::column(_padBox, 8);
  const QColor paper = QColor::fromRgb(textures::parsePaper(_model.paper(), ItemKind::drawing));
  // Canvas, background picker, tools and layer bar work on this one document, which is how a
  // change in one reaches the others.
  const std::shared_ptr<LayerDoc> doc = _model.doc();
  _canvas = new DrawCanvas(doc, _padBox);
  _canvas->setPaper(paper);
  _canvas->setTransparent(false);
  _canvas->setFixedWidth(kPadWidth);
  pad->addWidget(_canvas, 0, Qt::AlignHCenter);
  Session* session = &_session;
  _bgPicker = new BgPicker(
      doc, false, paper,
      [doc, session](std::optional<QColor> colour) {
        doc->setBg(colour);
        // The session and the colour go in as parameters: the lambda is a temporary, and captures
        // would be gone when the coroutine resumes.
        launch(
            [](Session* s, QString hex) -> QCoro::Task<> {
              try {
                co_await s->prefs().setThrowBg(hex);
              } catch (const std::exception&) {
                // the pad keeps it for this run; the next start shows no background
              }
            }(session, colour ? draw_pad::colorToHex(*colour) : QString()),
            QStringLiteral("[throw] 배경"));
      },
      _padBox);
  pad->addWidget(_bgPicker);
  pad->addWidget(new DrawTools(doc, {4, 8, 16, 28}, _padBox));
  pad->addWidget(new LayerBar(doc, _padBox));
  col->addWidget(_padBox);

  _pickedBox = new QWidget(box);
  auto* picked = throw_parts::column(_pickedBox, 6);
  _pickedImage = new QLabel(_pickedBox);
  _pickedImage->setFixedSize(180, 180);
  picked->addWidget(_pickedImage, 0, Qt::AlignHCenter);
  auto* pickedRow = new QHBoxLayout;
  pickedRow->addWidget(
      ui::plainLabel(QStringLiteral("보관함 그림을 던져요"), ui::roundFont(textstyle::note), pal::muted));
  pickedRow->addStretch(1);
  _unpick = new TextButton(QStringLiteral("빼기 · 직접 그리기"), pal::accent, _pickedBox);
  _unpick->setTextStyle(13, 700);
  _unpick->setAction([this] {
    _model.unpickDraw();
    _sync();
  });
  pickedRow->addWidget(_unpick);
  picked->addLayout(pickedRow);
  col->addWidget(_pickedBox);

  auto* header = new QHBoxLayout;
  _stripTitle = ui::plainLabel(QString(), ui::roundFont(textstyle::leadHeavy), pal::ink, box);
  header->addWidget(_stripTitle);
  header->addStretch(1);
  _saveButton = new TextButton(QStringLiteral("이 그림 저장"), pal::ink, box);
  _saveButton->setIcon(Icon::bookmark);
  _saveButton->setTextStyle(13, 700);
  header->addWidget(_saveButton);
  col->addLayout(header);
  _stripEmpty =
      ui::plainLabel(QStringLiteral("그린 그림을 저장해 두면 여기서 다시 던질 수 있어요 (최대 10개)."),
                     ui::roundFont(textstyle::caption), pal::muted, box);
  _stripEmpty->setWordWrap(true);
  col->addWidget(_stripEmpty);
  _stripScroll = new QScrollArea(box);
  _stripScroll->setFrameShape(QFrame::NoFrame);
  _stripScroll->setFixedHeight(90);
  _stripScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _stripScroll->setWidgetResizable(true);
  _stripScroll->setFocusPolicy(Qt::NoFocus);
  _stripScroll->viewport()->setAutoFillBackground(false);
  _stripScroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  auto* strip = new QWidget;
  strip->setAutoFillBackground(false);
  _stripRow = new QHBoxLayout(strip);
  _stripRow->setContentsMargins(0, 0, 0, 0);
  _stripRow->setSpacing(10);
  // Keeps few tiles at the left; _syncDrawing() inserts in front of it and relies on it being
  // last.
  _stripRow->addStretch(1);
  _stripScroll->setWidget(strip);
  // setWidget() turns the background fill on, so it has to be switched off again after that call.
  strip->setAutoFillBackground(false);
  col->addWidget(_stripScroll);
  return box;
}

// Brings the widgets in line with the model and can be run again at will: the paper and the list
// of tiles are touched only when they differ.
void ThrowSheetState::_syncDrawing() {
  const QColor paper = QColor::fromRgb(textures::parsePaper(_model.paper(), ItemKind::drawing));
  if (_canvas->paper() != paper) {
    _canvas->setPaper(paper);
    static_cast<BgPicker*>(_bgPicker)->setPaper(paper);
  }
  const bool picked = _model.pickedId().has_value();
  const QStringList draws = _model.draws();
  const bool empty = _model.doc()->looksEmpty();
  _padBox->setVisible(!picked);
  _pickedBox->setVisible(picked);
  if (const std::optional<QByteArray> png = _model.pickedPng(); picked && png)
    _pickedImage->setPixmap(roundedFit(*png, 180));
  _stripTitle->setText(QStringLiteral("내 그림 보관함 (%1/10)").arg(draws.size()));
  _saveButton->setVisible(!picked && !empty);
  // While a save runs the button can stay visible but has no action, so a second tap cannot start
  // another save.
  if (_model.saving() || empty)
    _saveButton->setAction({});
  else
    _saveButton->setAction([this] { launch(_saveDraw(), QStringLiteral("[throw] 그림 저장")); });
  _stripEmpty->setVisible(draws.isEmpty());
  _stripScroll->setVisible(!draws.isEmpty());

  // Compares ids in order, so a reordered list also rebuilds. Tiles a, b against draws b differ in
  // size and are replaced.
  bool same = _tiles.size() == draws.size();
  for (int i = 0; same && i < draws.size(); ++i)
    same = _tiles[i]->id() == draws[i];
  if (!same) {
    // Deleted later, not now: the sync can be running inside a click of one of these tiles.
    for (DrawTile* t : std::as_const(_tiles))
      t->deleteLater();
    _tiles.clear();
    for (const QString& id : draws) {
      auto* tile = new DrawTile(id, _stripScroll->widget());
      connect(tile, &QAbstractButton::clicked, this,
              [this, id] { launch(_pickDraw(id), QStringLiteral("[throw] 보관함 고르기")); });
      connect(tile->removeButton(), &QAbstractButton::clicked, this,
              [this, id] { launch(_deleteDraw(id), QStringLiteral("[throw] 보관함 지우기")); });
      // The stretch is the last item: the first tile goes in at 1 - 1 = 0, the next at 2 - 1 = 1,
      // which keeps the order of draws.
      _stripRow->insertWidget(_stripRow->count() - 1, tile);
      _tiles << tile;
    }
  }
  // Kept tiles are updated too, as thumbnails arrive one by one after the list and the pick mark
  // moves.
  for (DrawTile* t : std::as_const(_tiles))
    t->set(_model.thumb(t->id()), _model.pickedId() == t->id());
}

QCoro::Task<> ThrowSheetState::_loadDraws() {
  // One load at a time; a request meanwhile runs once more at its end.
  if (_loadingDraws) {
    _reloadDraws = true;
    co_return;
  }
  _loadingDraws = true;
  QPointer<ThrowSheetState> self(this);
  Api* api = &_session.api();
  do {
    // Cleared before the request, so a call that comes in while this one waits is not lost.
    _reloadDraws = false;
    try {
      const DrawList list = co_await alive(self, api->draws());
      if (!_open) co_return;
      QStringList ids;
      for (const DrawItem& d : list.items)
        ids << d.id;
      _model.setDraws(ids);
      _sync();
      // One picture after another, never two at once.
      for (const QString& id : ids) {
        // Thumbnails the model holds are not fetched again; a reload after a save asks only for
        // those still missing.
        if (_model.thumb(id)) continue;
        const std::optional<QByteArray> png = co_await alive(self, api->drawImage(id));
        if (!_open) co_return;
        if (png) {
          _model.setThumb(id, *png);
          _sync();
        }
      }
    } catch (const std::exception& e) {
      AppLog::i(QStringLiteral("[throw] 보관함 목록 실패: ") + QString::fromUtf8(e.what()));
    }
  } while (_reloadDraws && _open);
  _loadingDraws = false;
}

QCoro::Task<> ThrowSheetState::_pickDraw(QString id) {
  QPointer<ThrowSheetState> self(this);
  // A picture the strip has loaded is used at once; otherwise it is fetched here, and if none
  // comes the choice stays as it was.
  std::optional<QByteArray> png = _model.thumb(id);
  if (!png) {
    png = co_await alive(self, _session.api().drawImage(id));
    if (!_open) co_return;
  }
  if (!png) co_return;
  _model.pickDraw(id, *png);
  _sync();
}

QCoro::Task<> ThrowSheetState::_deleteDraw(QString id) {
  QPointer<ThrowSheetState> self(this);
  // Taken before the wait, as the toast may be shown when the sheet no longer exists.
  Session* session = &_session;
  try {
    co_await session->api().drawDelete(id);
  } catch (const ApiError& e) {
    session->toast(e.message);
    co_return;
  }
  // Checked by hand, not by alive(): the refusal above is told even if the sheet closed meanwhile.
  if (!self || !_open) co_return;
  _model.drawDeleted(id);
  _sync();
  co_await _loadDraws();
}

QCoro::Task<> ThrowSheetState::_saveDraw() {
  if (!_model.canSaveDraw()) co_return;
  // Set and synced before the request, so the button loses its action before the user can tap
  // again.
  _model.setSaving(true);
  _sync();
  QPointer<ThrowSheetState> self(this);
  Session* session = &_session;
  bool saved = false;
  try {
    // The document is turned into a PNG before the wait begins, so strokes drawn meanwhile are not
    // in the saved picture.
    co_await session->api().drawSave(_model.doc()->toPng());
    session->toast(QStringLiteral("보관함에 저장했어요"));
    saved = true;
  } catch (const ApiError& e) {
    session->toast(e.message);
  } catch (const std::exception&) {
    session->toast(QStringLiteral("저장하지 못했어요"));
  }
  // Checked by hand, not by alive(): the outcome above is told even if the sheet closed meanwhile.
  if (!self || !_open) co_return;
  // Reset after success and failure alike, or the button would stay without its action.
  _model.setSaving(false);
  _sync();
  if (saved) co_await _loadDraws();
}

// ---- the document while the sheet is open ----

void ThrowSheetState::_hookDoc() {
  // The document can outlive the sheet, so its callbacks check a QPointer before they use it.
  QPointer<ThrowSheetState> self(this);
  LayerDoc* doc = _model.doc().get();
  doc->onHiddenLayer = [self](const draw::Layer& layer) {
    if (self)
      self->_setErr(QStringLiteral("'") + layer.name +
                    QStringLiteral("' 은 숨겨져 있어요 — 레이어에서 눈을 켠 뒤 그려요"));
  };
  doc->onNotice = [self](const QString& text) {
    if (self) self->_setErr(text);
  };
  _docConn = connect(doc, &LayerDoc::changed, this, [this] { _sync(); });
  // Started after the hooks are in place, so changes and notices from the restored draft reach the
  // sheet.
  launch(draw_pad::restoreDraftWithNotice(*doc,
                                          [self](const QString& text) {
                                            if (self && self->_open) self->_setErr(text);
                                          }),
         QStringLiteral("[throw] 초안"));
}

void ThrowSheetState::_unhookDoc() {
  LayerDoc* doc = _model.doc().get();
  if (!doc) return;
  disconnect(_docConn);
  // These are plain callbacks, which disconnect() does not cover, so they are cleared by hand.
  doc->onHiddenLayer = nullptr;
  doc->onNotice = nullptr;
}
