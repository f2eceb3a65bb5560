/*
 * Copies a screen rectangle into a bitmap of the output size and encodes that as JPEG bytes in
 * memory. captureScreenRegion() gets the size, ScreenShot::take() lets GDI scale while copying,
 * and encodeJpeg() feeds the pixels to the Windows Imaging Component. GDI handles and COM pointers
 * sit in holders that clean up when they leave scope, so a step that fails can simply return
 * false. The caller's jpeg is written only once the whole file is ready.
 */
#include "host/win32/capture.h"

#include <windows.h>

#include <objidl.h>
#include <wincodec.h>

#include <vector>

namespace {

// Releases its pointer at the end of the scope. out() hands over the raw slot without releasing
// what it held, so a holder is to be filled once and not copied, as a copy would release the same
// reference again.
template <typename T>
struct Com {
  T* p = nullptr;
  ~Com() {
    if (p) p->Release();
  }
  T** out() { return &p; }
  T* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

// A top-down 32-bit bitmap of the output size holding the screen rectangle, stretched with halftone.
struct ScreenShot {
  HDC screen = nullptr;
  HDC memory = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ previous = nullptr;
  void* pixels = nullptr;

  ~ScreenShot() {
    // The old bitmap goes back first, because GDI does not delete a bitmap that is still selected
    // into a device context. The null checks let this run after a take() that stopped halfway.
    if (memory && previous) SelectObject(memory, previous);
    if (bitmap) DeleteObject(bitmap);
    if (memory) DeleteDC(memory);
    if (screen) ReleaseDC(nullptr, screen);
  }

  bool take(const IntRect& rect, IntSize out) {
    screen = GetDC(nullptr);
    if (!screen) return false;
    memory = CreateCompatibleDC(screen);
    if (!memory) return false;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = out.width;
    // A negative height makes row 0 the top row, the order encodeJpeg() reads.
    info.bmiHeader.biHeight = -out.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
    if (!bitmap || !pixels) return false;
    previous = SelectObject(memory, bitmap);
    SetStretchBltMode(memory, HALFTONE);
    SetBrushOrgEx(memory, 0, 0, nullptr);
    const BOOL ok = StretchBlt(memory, 0, 0, out.width, out.height, screen, rect.left, rect.top, rect.width(),
                               rect.height(), SRCCOPY);
    // GDI may batch drawing calls; the flush finishes them before the pixels are read directly
    // from memory.
    GdiFlush();
    return ok != FALSE;
  }
};

bool encodeJpeg(const uint8_t* bgra, IntSize size, int32_t quality, engine::Bytes& jpeg) {
  Com<IWICImagingFactory> factory;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                              reinterpret_cast<void**>(factory.out())))) {
    return false;
  }
  Com<IStream> memory;
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, memory.out()))) return false;
  Com<IWICStream> stream;
  if (FAILED(factory->CreateStream(stream.out())) || FAILED(stream->InitializeFromIStream(memory.p)))
    return false;
  Com<IWICBitmapEncoder> encoder;
  if (FAILED(factory->CreateEncoder(GUID_ContainerFormatJpeg, nullptr, encoder.out())) ||
      FAILED(encoder->Initialize(stream.p, WICBitmapEncoderNoCache))) {
    return false;
  }
  Com<IWICBitmapFrameEncode> frame;
  Com<IPropertyBag2> options;
  if (FAILED(encoder->CreateNewFrame(frame.out(), options.out()))) return false;
  // The quality has to be in the bag before frame->Initialize() reads it.
  if (options) {
    PROPBAG2 option{};
    option.pstrName = const_cast<LPOLESTR>(L"ImageQuality");
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_R4;
    value.fltVal = jpegQuality(quality);
    options->Write(1, &option, &value);
  }
  WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
  if (FAILED(frame->Initialize(options.p)) || FAILED(frame->SetSize(size.width, size.height)) ||
      FAILED(frame->SetPixelFormat(&format))) {
    return false;
  }
  const int32_t stride = packedRowStride(size.width);
  std::vector<uint8_t> packed(static_cast<size_t>(stride) * size.height, 0);
  for (int32_t y = 0; y < size.height; ++y) {
    const uint8_t* src = bgra + static_cast<size_t>(y) * size.width * 4;
    uint8_t* dst = packed.data() + static_cast<size_t>(y) * stride;
    // Drops the fourth byte of each pixel: pixel 2 moves from source bytes 8 to 10 to row bytes 6
    // to 8.
    for (int32_t x = 0; x < size.width; ++x) {
      dst[x * 3 + 0] = src[x * 4 + 0];
      dst[x * 3 + 1] = src[x * 4 + 1];
      dst[x * 3 + 2] = src[x * 4 + 2];
    }
  }
  if (FAILED(frame->WritePixels(size.height, stride, static_cast<UINT>(packed.size()), packed.data())) ||
      FAILED(frame->Commit()) || FAILED(encoder->Commit())) {
    return false;
  }
  HGLOBAL global = nullptr;
  if (FAILED(GetHGlobalFromStream(memory.p, &global)) || !global) return false;
  STATSTG stat{};
  // The stream knows the exact file length, while GlobalSize() may report a larger, rounded-up
  // block, so that is only the fallback.
  SIZE_T count = SUCCEEDED(memory->Stat(&stat, STATFLAG_NONAME)) ? static_cast<SIZE_T>(stat.cbSize.QuadPart)
                                                                 : GlobalSize(global);
  const void* data = GlobalLock(global);
  bool ok = false;
  if (data && count) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    jpeg.assign(bytes, bytes + count);
    ok = true;
  }
  GlobalUnlock(global);
  return ok;
}

}  // namespace

bool captureScreenRegion(const IntRect& rect, int32_t maxW, int32_t quality, engine::Bytes& jpeg) {
  if (rect.width() <= 0 || rect.height() <= 0) return false;
  const IntSize out = captureOutputSize(rect.width(), rect.height(), maxW);
  // The pixels belong to this object's bitmap, so it must outlive the encoding.
  ScreenShot shot;
  if (!shot.take(rect, out)) return false;
  return encodeJpeg(static_cast<const uint8_t*>(shot.pixels), out, quality, jpeg);
}
