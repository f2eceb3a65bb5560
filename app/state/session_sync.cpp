// Problem reports to the operator, and merging the server's history into the local stores.

#include "app/core/api.h"
#include "app/core/applog.h"
#include "app/core/chat_relay.h"
#include "app/core/log_shipper.h"
#include "app/core/prefs.h"
#include "app/core/sync_service.h"
#include "app/state/session.h"

QCoro::Task<bool> Session::sendReport(QString note) {
  AppLog::i(QStringLiteral("[app] 문제 보내기: ") + note);
  if (!_shipper) co_return false;
  co_return co_await _shipper->ship(QStringLiteral("manual"), note);
}

QCoro::Task<bool> Session::sendReportShot(QByteArray image, QString note) {
  if (!_shipper) co_return false;
  // Base64 turns 3 bytes into 4 characters, so a 300 KB picture adds about 400 KB to the body; the
  // size logged below is the raw one, rounded down.
  const Json body{{"deviceId", _shipper->deviceId},
                  {"version", _shipper->version},
                  {"os", _shipper->os},
                  {"user", _shipper->user ? _shipper->user() : QString()},
                  {"note", note},
                  {"image", image.toBase64().toStdString()}};
  std::optional<QString> failure;
  try {
    co_await _api->shipShot(body);
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  }
  if (failure) {
    AppLog::e(QStringLiteral("[app] 스크린샷 첨부 실패: ") + *failure);
    co_return false;
  }
  AppLog::i(QStringLiteral("[app] 스크린샷 첨부 보냄 (%1KB)").arg(image.size() / 1024));
  co_return true;
}

QCoro::Task<> Session::_syncHistory(bool force, std::optional<int> login) {
  if (!user() || _api->token.isEmpty()) co_return;
  // A result belongs to the login that asked for it: a reconnect meanwhile does not make it stale.
  const int asked = login.value_or(_logins);
  const qint64 now = _clock.monoMs();
  // The first run has no _lastSync and passes; force skips this gap but not the checks around it.
  if (!force && _lastSync && now - *_lastSync < kSyncMinGapMs) co_return;
  if (_syncing == asked || !_chat->store) co_return;
  // Both marks are set before the first wait, so a second call for this login turns back above. A
  // run that fails has used up the gap too.
  _syncing = asked;
  _lastSync = now;

  const Alive self = _life();
  std::optional<QString> failure;
  try {
    SyncService sync(*_api, std::make_shared<ItemStoreSink>(_store), _chat->store, user()->id, _runtime);
    // The stores a later login opens are not this run's to write into.
    sync.wanted = [this, self, asked] { return self && _logins == asked; };
    const SyncResult r = co_await sync.run(_prefs->syncedAt());
    if (!self) co_return;
    if (_logins == asked) {
      // The next run starts from this mark, so a run whose login has passed must not move it; a
      // since of 0 keeps the old one.
      if (r.since > 0) co_await _prefs->setSyncedAt(r.since);
      if (!self) co_return;
      if (r.chats > 0 || r.items > 0) {
        AppLog::i(QStringLiteral("[sync] 동기화 합침: 채팅 %1개 · 물건 %2개 (%3쪽)")
                      .arg(r.chats)
                      .arg(r.items)
                      .arg(r.pages));
        _chatStore.messagesChanged(QString());
        _itemNotices.itemsChanged();
      }
    }
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  }
  // An exception out of the run lands here without passing the checks inside the try.
  if (!self) co_return;
  if (failure) AppLog::e(QStringLiteral("[sync] 동기화 받기 실패: ") + *failure);
  // If login 4 set its own mark while the run for login 3 was waiting, run 3 leaves that mark in
  // place.
  if (_syncing == asked) _syncing.reset();
}
