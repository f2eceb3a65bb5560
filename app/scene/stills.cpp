#include "app/scene/stills.h"

#include "app/gfx/device_space.h"

using namespace floor_scene;

int Stills::add(quint64 owner, const QImage& image, QPoint at) {
  Still s;
  s.owner = owner;
  s.image = image;
  s.at = at;
  return add(std::move(s));
}

int Stills::add(Still still) {
  if (still.image.isNull()) return -1;
  _owners.push_back(still.owner);
  _list.push_back(std::move(still));
  return int(_list.size()) - 1;
}

void Stills::begin() {
  if (_keep) _keep->stills(std::move(_list));
}

bool Stills::put(QPainter& p, quint64 owner) {
  // Those asked for by owner are few (the door, the piles, open items): a scan from where the last one lay.
  for (size_t k = 0, n = _owners.size(); k < n; ++k) {
    const size_t i = (_next + k) % n;
    if (_owners[i] == owner) {
      _next = i + 1;
      return putAt(p, int(i));
    }
  }
  return false;
}

bool Stills::putAt(QPainter& p, int i) {
  if (i < 0 || size_t(i) >= _owners.size()) return false;
  if (_keep)
    _keep->putStill(size_t(i));
  else
    DeviceSpace::drawImage(p, _list[size_t(i)].at, _list[size_t(i)].image);
  return true;
}
