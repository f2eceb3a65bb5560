/*
 * Passes page requests to listeners through queued calls and holds at most one back.
 */
#include "app/state/nav_stream.h"

void NavStream::publish(const NavRequest& r) {
  QMetaObject::invokeMethod(
      &_context, [this, r] { _stream.publish(r); }, Qt::QueuedConnection);
}

// Signed out, a chat request followed by a history one leaves only history pending.
void NavStream::go(const NavRequest& r, bool signedIn) {
  if (r.momentary() || (signedIn && listeners() > 0))
    publish(r);
  else
    _pending = r;
}

std::optional<NavRequest> NavStream::takePending(bool signedIn) {
  if (!signedIn) return std::nullopt;
  return std::exchange(_pending, std::nullopt);
}

void NavStream::publishPending() {
  if (_pending && listeners() > 0) publish(*std::exchange(_pending, std::nullopt));
}
