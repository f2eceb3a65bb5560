/*
 * Answers the page's questions from the arguments alone, apart from the packaged presets, which
 * are read from their list and picture files. A preset travels as the string "preset:<id>", which
 * presetRecord writes and presetIdOfSrc takes apart. LibState holds what the library requests
 * brought: answered and failed set its fields, and shown picks one view from them, an error before
 * loading and loading before the entries.
 */
#include "app/screens/character_rules.h"

#include <QFile>
#include <QPromise>
#include <QRegularExpression>
#include <QTimeZone>

#include "app/core/bidi.h"
#include "assets/presets.h"

namespace character_screen {

QCoro::Task<QList<Preset>> loadPresets() {
  QList<Preset> out;
  for (const presets::Entry& e : presets::list())
    out.append({e.id, e.name});
  co_return out;
}

// The work is done before returning, so the future is already finished. An id that isId refuses
// never reaches picturePath, and a file that will not open gives the same empty result.
QFuture<QByteArray> presetPng(const QString& id, const QString& pose) {
  QByteArray bytes;
  if (presets::isId(id)) {
    QFile file(presets::picturePath(id, pose));
    if (file.open(QIODevice::ReadOnly)) bytes = file.readAll();
  }
  QPromise<QByteArray> promise;
  promise.start();
  promise.addResult(bytes);
  promise.finish();
  return promise.future();
}

QString title(const std::optional<User>& user, const QString& presetId) {
  if (!user) return {};
  if (user->charVersion == 0) return QStringLiteral("기본 고깔 인형");
  if (!user->charName.isEmpty()) return user->charName;
  return presetId.isEmpty() ? QStringLiteral("내가 그린 캐릭터") : QStringLiteral("기본 캐릭터");
}

bool publishable(const std::optional<User>& user, const QString& presetId) {
  if (!user || user->charVersion <= 0) return false;
  // A known provenance decides alone; the source and the preset id count only when it is none.
  if (user->charProv != CharProv::none) return user->charProv == CharProv::drawn;
  return user->charSource == 0 && presetId.isEmpty();
}

bool presetSelected(const std::optional<User>& user, const QString& presetId, const QString& id) {
  // With no user, the stored id alone decides; with one, a charSource other than 0 clears the mark
  // even if the ids match.
  return presetId == id && (!user || user->charSource == 0);
}

QString presetIdOfSrc(const QString& src) {
  // The id needs at least one character: "preset:cat" gives "cat", while "preset:" does not match
  // and gives an empty string.
  static const QRegularExpression preset(QStringLiteral("^preset:(.+)$"));
  const QRegularExpressionMatch m = preset.match(src);
  return m.hasMatch() ? m.captured(1) : QString();
}

Json presetRecord(const QString& id) {
  const QString src = QStringLiteral("preset:") + id;
  const auto frame = [&] {
    return Json{
        {"layers", Json::array({Json{{"name", "레이어 1"}, {"src", src}, {"strokes", Json::array()}}})}};
  };
  return Json{{"v", 1},          {"w", 160},       {"h", 160},
              {"app", "mobile"}, {"derived", src}, {"frames", Json{{"stand", frame()}, {"walk", frame()}}}};
}

QString libDate(qint64 ts, const QDateTime& now) {
  if (ts <= 0) return {};
  // Seconds become milliseconds: 1700000000 is not above 10^12, so it turns into 1700000000000.
  const qint64 ms = ts > 1'000'000'000'000 ? ts : ts * 1000;
  const QDate day = QDateTime::fromMSecsSinceEpoch(ms, now.timeZone()).date();
  const QDate today = now.date();
  // Calendar days are compared before the year, so on 1 January an entry of 31 December still
  // reads as yesterday.
  if (day == today) return QStringLiteral("오늘");
  if (day == today.addDays(-1)) return QStringLiteral("어제");
  if (day.year() == today.year()) return QStringLiteral("%1월 %2일").arg(day.month()).arg(day.day());
  return QStringLiteral("%1. %2. %3.").arg(day.year()).arg(day.month()).arg(day.day());
}

QList<GalleryAction> galleryMenu(bool mine, bool admin) {
  QList<GalleryAction> out{GalleryAction::use, GalleryAction::edit};
  if (!mine) out << GalleryAction::report;
  if (mine || admin) out << GalleryAction::takeDown;
  return out;
}

QString publishRefusal(const ApiError& error) {
  switch (error.known) {
    case ErrorCode::presetCharacter:
      return QStringLiteral("기본 캐릭터는 올릴 수 없어요. 직접 그린 캐릭터만 올려요");
    case ErrorCode::notOwnCharacter:
      return QStringLiteral("남이 만든 캐릭터는 올릴 수 없어요. 고쳐 그리면 올릴 수 있어요");
    case ErrorCode::legacyCharacter:
      return QStringLiteral("예전 방식으로 저장된 캐릭터예요. 다시 그려서 올려 주세요");
    default:
      return error.message;
  }
}

QString galleryRefusal(const ApiError& error) {
  return error.known == ErrorCode::alreadyReported ? QStringLiteral("이미 신고했어요") : error.message;
}

QString gallerySubtitle(const GalleryChar& item) {
  return QStringLiteral("✎ ") + bidi::name(item.creator.displayName()) + u'\n' + QString::number(item.uses) +
         QStringLiteral("명 사용");
}

LibState::Shown LibState::shown() const {
  if (!error.isEmpty()) return Shown::error;
  if (loading) return Shown::loading;
  return lib.isEmpty() ? Shown::empty : Shown::grid;
}

void LibState::answered(const LibraryPage& page) {
  lib = page.items;
  max = page.max;
  unavailable = false;
  error.clear();
  loading = false;
}

void LibState::failed(const ApiError& e) {
  loading = false;
  // A 404 counts as unavailable, not as an error: the message stays empty, so shown() goes on to
  // the grid or the empty view. Entries from an earlier answer are kept.
  unavailable = e.status == 404;
  error = unavailable ? QString() : e.message;
}

void LibState::markCurrent(qint64 id) {
  // An id that matches no entry leaves none of them current.
  for (LibChar& entry : lib)
    entry.isCurrent = entry.id == id;
}

QString LibState::count() const {
  return QString::number(lib.size()) + u'/' + QString::number(max);
}

}  // namespace character_screen
