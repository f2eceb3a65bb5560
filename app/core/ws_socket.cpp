#include "app/core/ws_socket.h"

#include <QUrl>
#include <QUrlQuery>

WsError::WsError(Kind kind, const QString& text) : std::runtime_error(text.toStdString()), _kind(kind) {}

const char* WsError::kindName(Kind kind) {
  switch (kind) {
    case Kind::HostNotFound:
      return "host not found";
    case Kind::Refused:
      return "refused";
    case Kind::Timeout:
      return "timeout";
    case Kind::Tls:
      return "tls";
    case Kind::UpgradeRefused:
      return "upgrade refused";
    case Kind::Silence:
      return "silence";
    case Kind::Other:
      break;
  }
  return "other";
}

namespace ws_socket {

SplitUrl splitWsToken(const QString& url) {
  QUrl parsed(url, QUrl::StrictMode);
  if (!parsed.isValid()) return {QString(), url};
  const QUrlQuery query(parsed);
  const QString token = query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
  if (token.isEmpty()) return {QString(), url};

  QStringList rest;
  for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded))
    if (key != QLatin1String("token"))
      rest << QString::fromLatin1(QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value));
  if (rest.isEmpty())
    parsed.setQuery(QString());
  else
    parsed.setQuery(rest.join(u'&'), QUrl::StrictMode);
  return {token, parsed.toString(QUrl::FullyEncoded)};
}

}  // namespace ws_socket
