/*
 * Names each kind of WebSocket failure and lifts the token out of a connection address, so that
 * connectSocket can send it as a header instead.
 */
#include "app/core/ws_socket.h"

#include <QUrl>
#include <QUrlQuery>

WsError::WsError(Kind kind, const QString& text) : std::runtime_error(text.toStdString()), _kind(kind) {}

const char* WsError::kindName(Kind kind) {
  switch (kind) {
    case Kind::hostNotFound:
      return "host not found";
    case Kind::refused:
      return "refused";
    case Kind::timeout:
      return "timeout";
    case Kind::tls:
      return "tls";
    case Kind::upgradeRefused:
      return "upgrade refused";
    case Kind::silence:
      return "silence";
    case Kind::other:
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
  // Each key and value is encoded again on its own, so an "&" inside a value stays %26 and splits
  // nothing. From "proto=3&token=a%2Bb" the token comes out as "a+b" and "proto=3" is left.
  for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded))
    if (key != QLatin1String("token"))
      rest << QString::fromLatin1(QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value));
  // A null query removes the "?" as well.
  if (rest.isEmpty())
    parsed.setQuery(QString());
  else
    parsed.setQuery(rest.join(u'&'), QUrl::StrictMode);
  return {token, parsed.toString(QUrl::FullyEncoded)};
}

}  // namespace ws_socket
