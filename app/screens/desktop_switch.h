// The screens' way into and out of desktop mode. Desktop mode sits above the screens and installs its
// switch here when it starts; until then a switch only moves to the page that stands for the mode.
#pragma once

#include <QCoroTask>
#include <functional>

class QWidget;
class Session;

namespace desktop_switch {

// Switches for the screen from; answers whether the switch succeeded.
using Fn = std::function<QCoro::Task<bool>(QWidget* from, Session& session, bool on)>;
void set(Fn fn);
QCoro::Task<bool> go(QWidget* from, Session& session, bool on);

}  // namespace desktop_switch
