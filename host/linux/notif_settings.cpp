/*
 * Maps the session's desktop name to a settings program through a fixed table and starts it
 * detached. open() reads the environment and leaves the choice to find(), which depends only on
 * its arguments and the files on disk.
 */
#include "host/linux/notif_settings.h"

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

namespace {

struct Known {
  const char* desktop;  // as XDG_CURRENT_DESKTOP names it
  const char* program;
  QStringList args;
};

// Each desktop's own settings page for notifications; a desktop may try more than one program.
const Known kKnown[] = {
    {"GNOME", "gnome-control-center", {QStringLiteral("notifications")}},
    {"Budgie", "budgie-control-center", {QStringLiteral("notifications")}},
    {"KDE", "systemsettings", {QStringLiteral("kcm_notifications")}},
    {"KDE", "systemsettings5", {QStringLiteral("kcm_notifications")}},
    {"XFCE", "xfce4-notifyd-config", {}},
    {"X-Cinnamon", "cinnamon-settings", {QStringLiteral("notifications")}},
    {"MATE", "mate-notification-properties", {}},
    {"LXQt", "lxqt-config-notificationd", {}},
};

}  // namespace

// The order of desktops decides first, then the table, then the folders. "ubuntu:GNOME" matches no
// row for its first name and goes on to gnome-control-center; for KDE, systemsettings is tried in
// every folder before systemsettings5.
std::optional<notif_settings::Command> notif_settings::find(const QString& desktops,
                                                            const QStringList& folders) {
  for (const QString& desktop : desktops.split(u':', Qt::SkipEmptyParts))
    for (const Known& k : kKnown) {
      if (desktop.compare(QLatin1String(k.desktop), Qt::CaseInsensitive) != 0) continue;
      for (const QString& folder : folders) {
        const QFileInfo program(folder + u'/' + QLatin1String(k.program));
        // A relative folder is refused, since its meaning would change with the working directory.
        if (program.isAbsolute() && program.isFile() && program.isExecutable())
          return Command{program.absoluteFilePath(), k.args};
      }
    }
  return std::nullopt;
}

bool notif_settings::open(const QStringList& folders) {
  const QString desktops =
      QProcessEnvironment::systemEnvironment().value(QStringLiteral("XDG_CURRENT_DESKTOP"));
  const std::optional<Command> command = find(desktops, folders);
  // An unset variable yields no desktop names, so find() returns nothing and the result is false.
  return command && QProcess::startDetached(command->program, command->args);
}
