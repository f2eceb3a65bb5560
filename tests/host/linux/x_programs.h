// What a Linux desktop has beside the app, run for a test on the test's own display: a window manager and a
// compositing manager, each up once it owns its screen's selection and gone with the object; and the
// screen's pixels as the X server shows them, which is what a person sees (a widget's grab is only what
// the app would paint).
#pragma once

#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace xtest {

class Program {
 public:
  // Starts program and waits (bounded) until it owns the selection and, when given, up() holds;
  // running() tells whether it came up.
  Program(const QString& program, const QStringList& args, const QByteArray& selection,
          std::function<bool()> up = {});
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  bool running() const;
  // Kills it and waits (bounded) until its selection has no owner.
  void kill();

 private:
  QProcess _process;
  QByteArray _selection;
  std::function<bool()> _up;
};

// openbox, up once it owns WM_S0 and manages the windows mapped from then on.
std::unique_ptr<Program> startWindowManager();
// xcompmgr, up once it owns _NET_WM_CM_S0.
std::unique_ptr<Program> startCompositor();

bool selectionOwned(const QByteArray& selection);

// Where the X server has the window's top-left corner on the screen now, whatever its owner was told.
QPoint screenPosition(unsigned long window);

// The X server's pixels of a rectangle of the screen, in screen pixels.
QImage screenPixels(const QRect& rect);
// Writes a picture under the build's screens/ folder as name (".png" added).
void savePixels(const QImage& image, const QString& name);

}  // namespace xtest
