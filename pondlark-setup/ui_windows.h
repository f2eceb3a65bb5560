// The uninstaller's window: a painted popup on a thread of its own with a question page and a progress page.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "pondlark-setup/layout.h"
#include "pondlark-setup/progress.h"

// How the explanation and the detail are drawn: wrapped at words, and a path without a blank broken
// wherever it reaches the edge. A line that does not fit whole is not drawn at all rather than cut.
inline constexpr UINT kWrappedText = DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX;

struct UiCheck {
  std::wstring label;
  bool on = false;
  UiRect rect;  // where its clickable area was last painted
};

// What the question page says. The explanation follows the first checkbox: one text while it is off, the
// other while it is on.
struct Question {
  std::wstring title;
  std::wstring explanation, explanationTicked;
  std::vector<std::wstring> labels;
  std::vector<bool> initial;
  std::wstring okLabel;
};

struct AskAnswer {
  bool yes = false;
  std::vector<bool> checks;
};

// The window title and the header subtitle; set before the window is made.
void setWindowTexts(const std::wstring& title, const std::wstring& subtitle);

// The private message that asks the window to repaint.
inline constexpr UINT kRepaintMessage = WM_APP + 7;

// The window's shared state. The flow drives it from its own thread; the window thread paints it.
class InstallUi {
 public:
  explicit InstallUi(int total);

  // The question page; answers no when the window closes first.
  AskAnswer ask(const Question& question);
  // The number of progress steps, once the files to remove are known.
  void setTotal(int total);
  void step(int step, const std::wstring& status);
  void detail(const std::wstring& text);
  // The final page; returns once the user has closed the window.
  void done(const std::wstring& status, Ending ending);

  HWND window() const;
  // The percentage the progress page shows.
  int percent() const;
  bool asking() const;

 private:
  friend LRESULT CALLBACK uiWndProc(HWND, UINT, WPARAM, LPARAM);
  friend std::shared_ptr<InstallUi> newInstallUi(int total);

  struct Snapshot;
  void _loop();
  void _paint(HWND hwnd);
  void _click(HWND hwnd, int x, int y);
  void _postRepaint();
  void _signalReady();
  void _signalClosed();

  mutable std::mutex _mu;
  int _total;
  std::condition_variable _changed;
  bool _ready = false;
  bool _closed = false;
  HWND _hwnd = nullptr;
  int _step = 0;
  std::wstring _status;
  std::wstring _detail;
  std::wstring _detailTicked;  // while asking, the explanation shown with the first box ticked
  Ending _ending = Ending::running;
  UiRect _btn;
  bool _asking = false;
  std::vector<UiCheck> _checks;
  std::wstring _okLabel;
  bool _askOpen = false;       // a question waits for its answer
  std::optional<bool> _askCh;  // room for one answer
  UiRect _btnOK;
  UiRect _btnCancel;
};

// Starts the window thread and waits up to 3 seconds for the window; nothing when none came up.
std::shared_ptr<InstallUi> newInstallUi(int total);

// A modal system message box without an owner window.
int msgBox(const std::wstring& text, const std::wstring& caption, UINT flags);
