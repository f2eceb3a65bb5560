#include "app/scene/stills.h"

#include "app/gfx/device_space.h"

using namespace floor_scene;

void Stills::add(quint64 owner, const QImage& image, QPoint at) {
  if (image.isNull() || _index.count(owner)) return;
  _index.emplace(owner, _list.size());
  _list.push_back(Still{owner, image, at});
}

void Stills::begin() {
  if (_keep) _keep->stills(_list);
}

bool Stills::put(QPainter& p, quint64 owner) {
  const auto it = _index.find(owner);
  if (it == _index.end()) return false;
  if (_keep)
    _keep->putStill(it->second);
  else
    DeviceSpace::drawImage(p, _list[it->second].at, _list[it->second].image);
  return true;
}
