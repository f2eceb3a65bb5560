// The button that starts and stops screen sharing: a round header button on the home screen, a small
// icon cell in the desktop strip. It holds no state: it shows what the two shares report.
#pragma once

#include <functional>

#include "app/screens/share_parts.h"
#include "app/ui/changes.h"
#include "app/ui/widgets.h"

struct ScreenContext;

class ShareToggleButton : public RoundIconButton {
  Q_OBJECT
 public:
  static constexpr double kCompactIcon = 18;
  // The strip's bar has room for a snug cell only, as wide as its other icon cells.
  static constexpr int kCompactPad = 3;
  static constexpr QRgb kActiveFill = pal::activeFill;

  // Follows the session's live and region shares; a tap runs share_ui::shareButtonTap.
  ShareToggleButton(const ScreenContext& ctx, bool compact, QWidget* parent = nullptr);
  // What it shows, when it changes and what a tap does, given.
  ShareToggleButton(std::function<share_parts::ShareStatus()> status, Changes changes,
                    std::function<void()> onTap, bool compact, QWidget* parent = nullptr);

  bool compact() const { return _compact; }
  const share_parts::ButtonLook& look() const { return _look; }
  // Reads the shares again; the notices of both call it.
  void refresh();

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::function<share_parts::ShareStatus()> _status;
  bool _compact;
  share_parts::ButtonLook _look;
};
