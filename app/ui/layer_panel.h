// The layer controls of a drawing pad: the bar under the tools that names the active layer and adds
// layers, and the panel of the layer sheet where layers are chosen, shown or hidden, shared between
// frames, moved, deleted, renamed and made transparent. Every change goes through the document.
#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>

#include "app/draw/layer_doc.h"

class QAbstractButton;
class QLabel;
class Popup;
class TextButton;

namespace pad_parts {
class IconButton;
class Slider;
}  // namespace pad_parts

namespace draw_pad {

// The layer sheet for doc: opens it above context and completes when it closes (at once without an
// overlay host).
QCoro::Task<> showLayerSheet(QWidget* context, std::shared_ptr<LayerDoc> doc);
// The same sheet, for a caller that keeps the popup.
Popup* openLayerSheet(QWidget* context, std::shared_ptr<LayerDoc> doc);

// The counter of layers: "n/5".
QString layerCounter(int layers);

}  // namespace draw_pad

class LayerBar : public QWidget {
  Q_OBJECT
 public:
  explicit LayerBar(std::shared_ptr<LayerDoc> doc, QWidget* parent = nullptr);

  LayerDoc& doc() const { return *_doc; }
  // What the bar shows: the active layer's name, its tags and the counter.
  QString nameText() const;
  QStringList tags() const;
  QString counterText() const;
  // The line that opens the sheet, and the quick add button.
  QAbstractButton* opener() const { return _opener; }
  QAbstractButton* addButton() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void _sync();

  std::shared_ptr<LayerDoc> _doc;
  QAbstractButton* _opener;
  pad_parts::IconButton* _add;
};

class LayerRow;

class LayerPanel : public QWidget {
  Q_OBJECT
 public:
  // How long a name is held down before it can be renamed.
  static constexpr qint64 kLongPressMs = 500;

  explicit LayerPanel(std::shared_ptr<LayerDoc> doc, QWidget* parent = nullptr);

  LayerDoc& doc() const { return *_doc; }
  QString counterText() const;

 private:
  friend class LayerRow;
  void _sync();
  void _delete(const QString& id);
  void _toggleShare(const QString& id);
  // A yes/no question with the answers "취소" and "확인"; true only through "확인".
  static QCoro::Task<bool> _confirm(QWidget* context, QString text, bool destructive);
  // The rename dialog for a layer: the name as typed, or none.
  static QCoro::Task<std::optional<QString>> _rename(QWidget* context, QString name);

  std::shared_ptr<LayerDoc> _doc;
  QLabel* _counter;
  TextButton* _addButton;
  QList<LayerRow*> _rows;  // top of the stack first; as many shown as there are layers
  pad_parts::Slider* _opacity;
  QLabel* _opacityValue;
};
