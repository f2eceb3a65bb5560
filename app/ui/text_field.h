// Text fields of the paper look: an outlined white box with a floating label, a hint, and a limit
// counted in characters as a reader sees them, with an optional counter "n/max".
#pragma once

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QWidget>

#include "app/ui/anim.h"

namespace text_limit {

// Characters as a reader counts them: a letter with its combining marks, or an emoji made of joined
// code points, counts once.
qsizetype count(const QString& text);
// The first n such characters of text.
QString head(const QString& text, qsizetype n);
// What an edit that turned before into after leaves within max characters: an edit that only grows a
// text already at the limit is refused, a longer one is cut to the limit. max 0 means no limit.
QString apply(const QString& before, const QString& after, qsizetype max);

}  // namespace text_limit

// A one-line field. Its QLineEdit (edit()) carries the usual signals; the text shown is always plain.
class TextField : public QWidget {
  Q_OBJECT
 public:
  explicit TextField(const QString& label = {}, QWidget* parent = nullptr);

  void setLabel(const QString& label);
  void setHint(const QString& hint);
  // At most max characters (0: no limit), with the counter "n/max" under the field when counter is set.
  void setLimit(int max, bool counter);
  void setPassword(bool password);
  void setText(const QString& text);
  QString text() const { return _edit->text(); }
  QLineEdit* edit() const { return _edit; }
  QString counterText() const;
  int limit() const { return _max; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void _layout();
  void _changed();
  void _syncFloat();
  QRectF _boxRect() const;
  bool _floating() const;

  QLineEdit* _edit;
  QString _label, _hint, _before;
  int _max = 0;
  bool _counter = false;
  bool _limiting = false;
  bool _composing = false;
  Anim _float{this};  // 0: label inside the box, 1: on its top border
};

// A multi-line field that grows from minLines to maxLines and then scrolls, with the same limit and
// counter. Its QPlainTextEdit is edit().
class TextArea : public QWidget {
  Q_OBJECT
 public:
  explicit TextArea(QWidget* parent = nullptr);

  void setHint(const QString& hint);
  void setLimit(int max, bool counter);
  void setLines(int minLines, int maxLines);
  void setText(const QString& text);
  QString text() const;
  QPlainTextEdit* edit() const { return _edit; }
  QString counterText() const;
  // Without a box: the text sits straight on whatever paper lies under it.
  void setBare(bool bare);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void _changed();
  void _layout();
  int _editHeight() const;

  QPlainTextEdit* _edit;
  QString _before;
  int _max = 0, _minLines = 1, _maxLines = 5;
  bool _counter = false, _limiting = false, _bare = false;
};
