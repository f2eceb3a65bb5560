// The chat store's index: its entries as the index file holds them, made into that file's bytes
// without a JSON tree, read back at open, and written coalesced, on the worker or at once.
#include <QString>
#include <charconv>
#include <iterator>
#include <vector>

#include "app/core/chat_store_appender.h"
#include "app/core/models.h"
#include "app/core/text_bound.h"
#include "app/core/worker.h"

using models::asInt;
using models::field;

namespace {

// The index's members that record each log's size and its tail; no conversation key can take these
// names.
constexpr const char* kLogsMember = "logs";
constexpr const char* kTailsMember = "tails";

void putNumber(QByteArray& out, qint64 n) {
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr - digits);
}

// "r12" or "d40", in quotes.
void putKey(QByteArray& out, const Conv& conv) {
  out += conv.room > 0 ? "\"r" : "\"d";
  putNumber(out, conv.room > 0 ? conv.room : conv.dm);
  out += '"';
}

}  // namespace

// ---- ConvMeta ----

Json ConvMeta::toJson() const {
  Json j = Json::object();
  j["conv"] = conv.toJson();
  if (last) j["last"] = last->toJson();
  if (readUpTo != 0) j["readUpTo"] = readUpTo;
  if (!reads.empty()) {
    Json r = Json::object();
    for (const auto& [uid, mark] : reads)
      r[std::to_string(uid)] = mark;
    j["reads"] = std::move(r);
  }
  if (unread != 0) j["unread"] = unread;
  if (!title.isEmpty()) j["title"] = title;
  return j;
}

void ConvMeta::write(QByteArray& out) const {
  out += conv.room > 0 ? "{\"conv\":{\"room\":" : "{\"conv\":{\"dm\":";
  putNumber(out, conv.room > 0 ? conv.room : conv.dm);
  out += '}';
  if (last) {
    out += ",\"last\":";
    chat_log::write(out, *last);
    out.chop(1);  // its line end
  }
  if (readUpTo != 0) {
    out += ",\"readUpTo\":";
    putNumber(out, readUpTo);
  }
  if (!reads.empty()) {
    out += ",\"reads\":{";
    for (auto it = reads.begin(); it != reads.end(); ++it) {
      out += it == reads.begin() ? "\"" : ",\"";
      putNumber(out, it->first);
      out += "\":";
      putNumber(out, it->second);
    }
    out += '}';
  }
  if (unread != 0) {
    out += ",\"unread\":";
    putNumber(out, unread);
  }
  if (!title.isEmpty()) {
    out += ",\"title\":";
    chat_log::writeText(out, title);
  }
  out += '}';
}

ConvMeta ConvMeta::fromJson(const Json& j) {
  ConvMeta m(Conv::fromJson(field(j, "conv")).value_or(Conv{}));
  const Json& reads = field(j, "reads");
  if (reads.is_object()) {
    for (auto it = reads.begin(); it != reads.end(); ++it)
      m.reads[asInt(Json(it.key()))] = asInt(it.value());
  }
  const Json& last = field(j, "last");
  if (last.is_object()) m.setLast(ChatMsg::fromJson(last).bounded());
  m.readUpTo = asInt(field(j, "readUpTo"));
  m.unread = asInt(field(j, "unread"));
  m.title = models::boundedStr(field(j, "title"), text_bound::kNameGraphemes);
  return m;
}

// ---- the index file ----

namespace {

// What the index records of one log, in plain numbers.
struct LogText {
  Conv conv;
  qint64 bytes = 0;
  qint64 tailBytes = 0;
  quint64 tailHash = 0;
};

// The index file's bytes: its entries, then each log's size and tail. No conversation's key can take the
// names of the last two members.
template <class Entries>
QByteArray indexText(const Entries& entries, const std::vector<LogText>& logs) {
  QByteArray out;
  out.reserve(qsizetype(std::size(entries)) * 320 + qsizetype(logs.size()) * 64 + 32);
  out += '{';
  for (const ConvMeta& m : entries) {
    if (out.size() > 1) out += ',';
    putKey(out, m.conv);
    out += ':';
    m.write(out);
  }
  out += out.size() > 1 ? ",\"" : "\"";
  out += kLogsMember;
  out += "\":{";
  for (size_t i = 0; i < logs.size(); ++i) {
    if (i > 0) out += ',';
    putKey(out, logs[i].conv);
    out += ':';
    putNumber(out, logs[i].bytes);
  }
  out += "},\"";
  out += kTailsMember;
  out += "\":{";
  char hex[20];
  for (size_t i = 0; i < logs.size(); ++i) {
    if (i > 0) out += ',';
    putKey(out, logs[i].conv);
    out += ":[";
    putNumber(out, logs[i].tailBytes);
    out += ",\"";
    out.append(hex, std::to_chars(hex, hex + sizeof hex, logs[i].tailHash, 16).ptr - hex);
    out += "\"]";
  }
  out += "}}";
  return out;
}

}  // namespace

QByteArray ChatStore::_indexBytes(const std::map<QString, LogMark>& marks) const {
  std::vector<LogText> logs;
  logs.reserve(marks.size());
  for (const auto& [key, mark] : marks)
    if (const std::optional<Conv> conv = Conv::fromKey(key); conv && mark.bytes >= 0)
      logs.push_back({*conv, mark.bytes, mark.tailBytes, mark.tailHash});
  return indexText(index, logs);
}

std::map<QString, ChatStore::LogMark> ChatStore::_loadIndex() {
  std::map<QString, LogMark> recorded;
  std::map<QString, std::pair<qint64, quint64>> tails;
  const std::optional<QByteArray> bytes = _vault->readBytes(chat_store_files::kIndex);
  if (!bytes) return recorded;
  const std::optional<Json> j = chat_store_files::parse(*bytes);
  if (!j || !j->is_object()) return recorded;
  try {
    for (const auto& [key, value] : j->items()) {
      if (!value.is_object()) continue;
      if (key == kLogsMember) {
        for (const auto& [log, size] : value.items())
          if (size.is_number_integer()) recorded[QString::fromStdString(log)].bytes = size.get<qint64>();
        continue;
      }
      if (key == kTailsMember) {
        for (const auto& [log, tail] : value.items()) {
          if (!tail.is_array() || tail.size() != 2 || !tail[0].is_number_integer() || !tail[1].is_string())
            continue;
          bool ok = false;
          const quint64 hash = QString::fromStdString(tail[1].get<std::string>()).toULongLong(&ok, 16);
          if (ok) tails[QString::fromStdString(log)] = {tail[0].get<qint64>(), hash};
        }
        continue;
      }
      ConvMeta m = ConvMeta::fromJson(value);
      // The entry's own key plays no part: the conversation names it.
      if (m.conv.valid()) index.put(std::move(m));
    }
  } catch (const std::exception&) {
    // What was read so far stays.
  }
  // A log whose tail the index does not know (one written before tails were kept) is taken as changed.
  for (auto& [log, mark] : recorded) {
    const auto tail = tails.find(log);
    mark.tailBytes = tail == tails.end() ? -1 : tail->second.first;
    mark.tailHash = tail == tails.end() ? 0 : tail->second.second;
  }
  return recorded;
}

bool ChatStore::WholeWriter::write(quint64 gen, const QByteArray& bytes) {
  const std::lock_guard<std::mutex> turn(_turn);
  if (gen < _newest) return true;
  if (!vault->writeBytes(name, bytes)) return false;
  _newest = gen;
  return true;
}

bool ChatStore::saveIndex() {
  const QByteArray bytes = _indexBytes(_logMarks);
  const quint64 gen = ++_indexGen;
  if (!_indexWriter->write(gen, bytes)) return false;
  _indexedMarks = _logMarks;
  _writtenGen = gen;
  _indexDirty = false;
  _indexAgain = false;
  _indexTimer.cancel();
  return true;
}

struct ChatStore::IndexOut {
  quint64 gen = 0;
  std::shared_ptr<const std::pair<std::vector<ConvMeta>, std::vector<LogText>>> snapshot;

  QByteArray bytes() const { return indexText(snapshot->first, snapshot->second); }
};

ChatStore::IndexOut ChatStore::_indexOut() {
  const quint64 gen = ++_indexGen;
  // What the UI thread does is copy what the index holds; the worker makes the text and writes it.
  std::vector<LogText> logs;
  logs.reserve(_logMarks.size());
  for (const auto& [key, mark] : _logMarks)
    if (const std::optional<Conv> conv = Conv::fromKey(key); conv && mark.bytes >= 0)
      logs.push_back({*conv, mark.bytes, mark.tailBytes, mark.tailHash});
  auto snapshot = std::make_shared<const std::pair<std::vector<ConvMeta>, std::vector<LogText>>>(
      std::vector<ConvMeta>(index.begin(), index.end()), std::move(logs));
  _outMarks[gen] = _logMarks;
  _indexDirty = false;
  _indexTimer.cancel();
  ++_indexesOut;
  return IndexOut{gen, std::move(snapshot)};
}

void ChatStore::_indexAside() {
  const IndexOut out = _indexOut();
  // The store goes on the UI thread: what the worker answers finds it gone or whole.
  _worker->post([out, writer = _indexWriter, life = std::weak_ptr<int>(_life), self = this] {
    const bool ok = writer->write(out.gen, out.bytes());
    Worker::toUiThread([life, self, gen = out.gen, ok] {
      if (!life.expired()) self->_indexWritten(gen, ok);
    });
  });
}

void ChatStore::_indexWritten(quint64 gen, bool ok) {
  --_indexesOut;
  auto marks = _outMarks.extract(gen);
  if (ok && gen > _writtenGen && !marks.empty()) {
    _writtenGen = gen;
    _indexedMarks = std::move(marks.mapped());
  } else if (!ok && gen > _writtenGen) {
    // Tried again with the next write, as a refused write at once would be.
    _indexDirty = true;
  }
  if (_indexAgain && _indexesOut == 0) {
    _indexAgain = false;
    _writeIndexSoon();
  }
}

QCoro::Task<bool> ChatStore::saveIndexAside(std::shared_ptr<ChatStore> store) {
  const IndexOut out = store->_indexOut();
  auto ok = std::make_shared<bool>(false);
  // Named: GCC 12 mishandles temporaries inside a co_await operand.
  QCoro::Task<bool> turn = store->_worker->run(
      [out, writer = store->_indexWriter, ok] { *ok = writer->write(out.gen, out.bytes()); });
  const bool ran = co_await std::move(turn);
  store->_indexWritten(out.gen, ran && *ok);
  co_return ran&&* ok;
}

void ChatStore::_writeIndexSoon() {
  if (!_timers) {
    saveIndex();
    return;
  }
  if (_indexesOut > 0) {
    _indexAgain = true;
    return;
  }
  if (_indexDirty) _indexAside();
}

void ChatStore::saveIndexLater() {
  if (!_timers) {
    saveIndex();
    return;
  }
  _indexChanged();
}

void ChatStore::saveIndexSoon() {
  _indexDirty = true;
  _writeIndexSoon();
}

void ChatStore::_indexChanged() {
  _indexDirty = true;
  if (_timers && !_indexTimer.active())
    _indexTimer = _timers->once(indexDelayMs, [this] { _writeIndexSoon(); });
}

bool ChatStore::flush() {
  // A write still queued on the worker is dropped when the worker goes: written here instead.
  const bool outbox = !outboxWaiting() || saveOutbox();
  const bool idx = !indexWaiting() || saveIndex();
  return outbox && idx;
}

bool ChatStore::_mayRecord(const QString& key, qint64 bytes) const {
  const auto records = [&](const std::map<QString, LogMark>& marks) {
    const auto it = marks.find(key);
    return it != marks.end() && it->second.bytes == bytes;
  };
  if (records(_indexedMarks)) return true;
  for (const auto& [gen, marks] : _outMarks)
    if (records(marks)) return true;
  return false;
}
