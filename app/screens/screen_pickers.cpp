/*
 * Keeps one image picker for the whole program, made when first asked for; the registered reset
 * drops it, and the next request makes a file dialog picker again.
 */
#include "app/screens/screen_pickers.h"

#include "app/core/resets.h"

namespace {

std::shared_ptr<ImagePicker>& slot() {
  static std::shared_ptr<ImagePicker> picker;
  return picker;
}

void reset() {
  slot().reset();
}

[[maybe_unused]] const bool kRegistered = resets::add(&reset);

}  // namespace

std::shared_ptr<ImagePicker> screen_pickers::images() {
  if (!slot()) slot() = std::make_shared<DialogImagePicker>();
  return slot();
}

void screen_pickers::setImages(std::shared_ptr<ImagePicker> picker) {
  slot() = std::move(picker);
}
