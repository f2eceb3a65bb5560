// The image picker the screens ask for pictures: the desktop's file dialog unless another was put in
// (tests script the user's choice this way).
#pragma once

#include <memory>

#include "app/services/image_picker.h"

namespace screen_pickers {

std::shared_ptr<ImagePicker> images();
// None returns to the file dialog.
void setImages(std::shared_ptr<ImagePicker> picker);

}  // namespace screen_pickers
