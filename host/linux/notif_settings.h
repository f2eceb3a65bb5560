// The desktop's notification settings, opened for the app's settings page: the settings program of the
// desktop the session runs (XDG_CURRENT_DESKTOP), started by its full path and never through a shell, and
// only when it is installed. A desktop without them (a bare window manager) has nothing to open.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace notif_settings {

struct Command {
  QString program;  // a full path
  QStringList args;
};

// Where the programs are looked for: the system's own folders, never the PATH of whoever started us.
inline const QStringList kFolders{QStringLiteral("/usr/bin"), QStringLiteral("/bin")};

// The command that opens the notification settings of the first desktop named in desktops (a
// colon-separated list, any case, as XDG_CURRENT_DESKTOP gives it) whose program is an executable file in
// one of folders; none when no such desktop is named or its program is missing.
std::optional<Command> find(const QString& desktops, const QStringList& folders);

// Starts find() for the session's desktop, detached; false when there is nothing to start or it did not
// start.
bool open(const QStringList& folders = kFolders);

}  // namespace notif_settings
