// The share messages of the room: announcing the own share, and the shares of others.
//
// Still to come here: the region-share feeds with their sweep, and the pictures they show on the floor.
#include "app/state/session.h"

bool Session::shareState(bool on, bool live) {
  Json msg{{"t", "share"}, {"state", on ? "on" : "off"}};
  if (live) msg["live"] = true;
  return _send(msg);
}

void Session::_onShare(qint64, bool, bool) {}

void Session::_onFrame(const Json&) {}
