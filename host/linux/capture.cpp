/*
 * Grabs a rectangle of the X11 root window and encodes it as a JPEG. The rectangle is clipped to
 * the screen, the visible part is fetched from the server and copied into a black image of the
 * full requested size, and that image is scaled if needed and written out. Each call opens and
 * closes its own connection, and the output bytes are replaced only on success.
 */
#include "host/linux/capture.h"

#include <xcb/xcb.h>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace {

struct Connection {
  xcb_connection_t* c = nullptr;
  explicit Connection(const char* display) : c(xcb_connect(display, nullptr)) {}
  ~Connection() {
    if (c) xcb_disconnect(c);
  }
  // xcb_connect reports failure through an error state on the object it returns, so a non-null
  // pointer alone proves nothing. Such a connection must still be disconnected.
  bool ok() const { return c && !xcb_connection_has_error(c); }
};

// Bits per pixel of the screen's depth in the server's pixmap formats; 0 when absent.
int bitsPerPixel(const xcb_setup_t* setup, uint8_t depth) {
  for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
    if (it.data->depth == depth) return it.data->bits_per_pixel;
  return 0;
}

}  // namespace

bool captureScreenRegion(const IntRect& rect, int32_t maxW, int32_t quality, engine::Bytes& jpeg) {
  if (rect.width() <= 0 || rect.height() <= 0) return false;
  // Its own connection: Qt's belongs to the UI thread.
  Connection x(nullptr);
  if (!x.ok()) return false;
  const xcb_setup_t* setup = xcb_get_setup(x.c);
  const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
  // With 32 bits per pixel a row is exactly w * 4 bytes without padding, which the length check
  // and the row copy below rely on.
  if (!screen || screen->root_depth < 24 || bitsPerPixel(setup, screen->root_depth) != 32) return false;
  // The part of the rectangle on the screen; the rest stays black.
  const int32_t left = std::max<int32_t>(rect.left, 0), top = std::max<int32_t>(rect.top, 0);
  const int32_t right = std::min<int32_t>(rect.right, screen->width_in_pixels);
  const int32_t bottom = std::min<int32_t>(rect.bottom, screen->height_in_pixels);
  if (right <= left || bottom <= top) return false;

  std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> image(
      xcb_get_image_reply(x.c,
                          xcb_get_image(x.c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, int16_t(left),
                                        int16_t(top), uint16_t(right - left), uint16_t(bottom - top), ~0u),
                          nullptr),
      &std::free);
  // The reply is allocated by xcb and released with free; null means the request failed.
  if (!image) return false;
  const int w = right - left, h = bottom - top;
  if (xcb_get_image_data_length(image.get()) < w * h * 4) return false;
  QImage full(rect.width(), rect.height(), QImage::Format_RGB32);
  full.fill(Qt::black);
  const uchar* data = xcb_get_image_data(image.get());
  // Shifts each row to its place in the request: with rect.left = -10, left is 0 and the copy
  // starts 40 bytes in, leaving ten black columns.
  for (int row = 0; row < h; ++row)
    std::memcpy(full.scanLine(top - rect.top + row) + 4 * (left - rect.left), data + size_t(row) * w * 4,
                size_t(w) * 4);

  const IntSize out = captureOutputSize(rect.width(), rect.height(), maxW);
  const QImage scaled =
      out.width == rect.width() && out.height == rect.height()
          ? full
          : full.scaled(out.width, out.height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpeg");
  // Qt takes quality as 0 to 100, so a factor of 0.85 becomes 85.
  writer.setQuality(int(std::lround(jpegQuality(quality) * 100)));
  if (!writer.write(scaled)) return false;
  jpeg.assign(bytes.begin(), bytes.end());
  return true;
}
