// A notification's text reaches the desktop's notification service as written: a service that reads the
// body as markup gets it escaped, one that does not gets it untouched, and the summary is never touched.
// The desktop's notification settings are found by the full path of the desktop's own program.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "host/linux/notif_settings.h"
#include "host/linux/notifier.h"

TEST(DesktopNotifier, TheBodyIsEscapedOnlyForAServiceThatReadsMarkup) {
  const QString title = QStringLiteral("<b>하늘</b> & 구름");
  const QString body = QStringLiteral("<img src=\"file:///etc/hostname\"> a&amp;b <i>x</i>");
  const struct {
    bool markup;
    QString body;
  } cases[] = {
      {true, QStringLiteral("&lt;img src=\"file:///etc/hostname\"&gt; a&amp;amp;b &lt;i&gt;x&lt;/i&gt;")},
      {false, body},
  };
  for (const auto& c : cases) {
    const QDBusMessage m = DesktopNotifier::notifyCall(QStringLiteral("폰드라크"), title, body, c.markup);
    ASSERT_EQ(m.arguments().size(), 8) << c.markup;
    EXPECT_EQ(m.member(), QStringLiteral("Notify"));
    EXPECT_EQ(m.arguments().at(3).toString(), title) << "the summary is plain text by the protocol";
    EXPECT_EQ(m.arguments().at(4).toString(), c.body) << c.markup;
  }
}

// The desktop's notification settings: the program of the first desktop named that has one installed, by
// its full path; nothing for a desktop without them, a program that is missing, not executable or no file.
TEST(NotifSettings, TheSessionsDesktopsProgramIsFoundByItsFullPath) {
  QTemporaryDir bin;
  auto place = [&](const QString& name, QFile::Permissions permissions) {
    QFile f(bin.path() + u'/' + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\n");
    f.close();
    f.setPermissions(permissions);
  };
  const QFile::Permissions runnable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
  place(QStringLiteral("gnome-control-center"), runnable);
  place(QStringLiteral("systemsettings5"), runnable);
  place(QStringLiteral("xfce4-notifyd-config"), QFile::ReadOwner | QFile::WriteOwner);
  ASSERT_TRUE(QDir(bin.path()).mkdir(QStringLiteral("cinnamon-settings")));
  const QString gnome = bin.path() + QStringLiteral("/gnome-control-center");
  const struct {
    const char* desktops;
    QString program;  // "" for none
    QStringList args;
  } cases[] = {
      {"GNOME", gnome, {QStringLiteral("notifications")}},
      {"ubuntu:GNOME", gnome, {QStringLiteral("notifications")}},
      {"gnome", gnome, {QStringLiteral("notifications")}},
      {"KDE", bin.path() + QStringLiteral("/systemsettings5"), {QStringLiteral("kcm_notifications")}},
      {"XFCE", {}, {}},        // not executable
      {"X-Cinnamon", {}, {}},  // a folder
      {"MATE", {}, {}},        // not installed
      {"openbox", {}, {}},
      {"", {}, {}},
  };
  for (const auto& c : cases) {
    const std::optional<notif_settings::Command> found = notif_settings::find(c.desktops, {bin.path()});
    ASSERT_EQ(found.has_value(), !c.program.isEmpty()) << c.desktops;
    if (!found) continue;
    EXPECT_EQ(found->program, c.program) << c.desktops;
    EXPECT_EQ(found->args, c.args) << c.desktops;
  }
  // A folder given without its full path is not looked in.
  const QString before = QDir::currentPath();
  QDir::setCurrent(bin.path());
  EXPECT_FALSE(notif_settings::find(QStringLiteral("GNOME"), {QStringLiteral(".")}).has_value());
  QDir::setCurrent(before);
}
