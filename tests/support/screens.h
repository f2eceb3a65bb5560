// Screenshots of widgets for a person to look at: PNGs under the build's screens/ folder.
#pragma once

#include <QDir>
#include <QImage>
#include <QString>
#include <QWidget>

// Grabs w as it stands and writes it as name (".png" added); answers the picture.
inline QImage saveScreen(QWidget& w, const QString& name) {
  const QString dir = QStringLiteral(POND_SCREENS_DIR);
  QDir().mkpath(dir);
  const QImage shot = w.grab().toImage();
  shot.save(dir + u'/' + name + QStringLiteral(".png"));
  return shot;
}
