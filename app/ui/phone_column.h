// The window shell: on a large window the page stands in a phone-sized column, framed and shadowed on
// the window's background; on a small one, and in desktop mode, it fills the window.
#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>

struct ColumnGeometry {
  QRect rect;           // where the page lies in the window
  double radius = 0;    // corner radius of the frame
  bool framed = false;  // border, shadow and background around it
};

class PhoneColumn : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWideAbove = 620, kTallAbove = 816, kWidth = 480, kHeight = 816;

  explicit PhoneColumn(QWidget* page = nullptr, QWidget* parent = nullptr);

  // W above 620 is wide, H above 816 tall; neither, or desktop mode: the page fills the window. Else a
  // column 480 wide (when wide) and 816 high (when tall), centred; a wide window gives square corners.
  static ColumnGeometry geometryFor(const QSize& window, bool desktop);

  void setPage(QWidget* page);
  QWidget* page() const { return _page; }
  void setDesktop(bool desktop);
  bool desktop() const { return _desktop; }
  ColumnGeometry column() const { return geometryFor(size(), _desktop); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void _layout();

  QPointer<QWidget> _page;
  QWidget* _frame;  // the border and the rounded corners, drawn over the page
  bool _desktop = false;
};
