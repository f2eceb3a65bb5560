// Screen sharing on screen: what a tap on the share button does (the kind chooser, the source picker, the
// start and stop of the two shares), and the viewers of a user's share, live or by pictures.
#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <optional>

#include "app/screens/live_video_layer.h"
#include "app/screens/screen_context.h"
#include "app/screens/share_toggle.h"
#include "app/services/live_media.h"

class LiveShare;
class ScreenShare;

namespace share_ui {

// The share services of the session.
LiveShare& live(Session& session);
ScreenShare& region(Session& session);

// What the share button shows now.
share_parts::ShareStatus status(Session& session);
// Every change of either share.
Changes shareChanges(Session& session);

// A tap on the share button: stops the running share, else asks which kind to start and starts it.
QCoro::Task<> shareButtonTap(ScreenContext ctx, QPointer<QWidget> from);
// Lists the screens and windows and lets the user pick one; none when the list is empty or the dialog is
// dismissed. Ends there, as alive() does, when from has gone.
QCoro::Task<std::optional<ShareSource>> showSourcePicker(ScreenContext ctx, QPointer<QWidget> from);
// Opens the viewer of that user's share (live when it is received live, else the region viewer) and
// completes when it closes.
QCoro::Task<> showShareViewer(ScreenContext ctx, QPointer<QWidget> from, qint64 uid);

// The live layer's entries: the own share first, then the received feeds in their order.
QList<LiveTileEntry> tileEntries(Session& session);

}  // namespace share_ui
