// The kit's one worker for pictures: pictures from outside read for avatars, faces and conversations, and
// rows painted ahead of the scroll, all off the UI thread and one at a time.
#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QSize>

#include "app/core/bounds.h"
#include "app/core/worker.h"
#include "app/gfx/picture_read.h"

namespace picture_worker {

// Made at its first use; joined by the process-wide reset and when the application goes.
Worker& worker();

// picture_read::read on the worker. A refusal says why; "stopped" when the worker went first.
QCoro::Task<picture_read::Read> read(QByteArray bytes, bounds::PictureBound bound, QSize shown);

}  // namespace picture_worker
