// The app's line icons, drawn as paths so they scale and take any ink.
#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

enum class Icon {
  none,
  back,         // an arrow to the left
  close,        // a cross
  check,        // a tick
  checkCircle,  // a filled circle with a tick cut out
  add,          // a plus
  moreVert,     // three dots stacked
  moreHoriz,    // three dots in a row
  chat,         // a speech bubble
  addChat,      // a speech bubble with a plus
  send,         // a paper plane
  people,       // two heads
  mail,         // an envelope
  settings,     // a cog
  door,         // a door
  expand,       // a chevron down
  refresh,      // a circular arrow
  upload,       // an arrow up out of a tray
  book,         // an open book
  wave,         // a raised hand
  jump,         // an arrow jumping up
  heart,        // a heart
  person,       // one head
  personAdd,    // one head with a plus beside it
  copy,         // two sheets
  forum,        // two speech bubbles
  gavel,        // a hammer
  warning,      // a triangle with a bang
  wand,         // a magic wand: the eraser
  undo,         // an arrow curling back to the left
  redo,         // an arrow curling on to the right
  bin,          // a waste bin
  edit,         // a pencil
  layers,       // sheets stacked
  eye,          // an open eye
  eyeOff,       // an eye struck through
  link,         // two chain links
  collapse,     // a chevron up
  image,        // a framed picture with a hill and a sun
  bug,          // a beetle: problem reports
  monitor,      // a screen on a stand
  brush,        // a paint brush
  logout,       // an arrow leaving a door frame
  cast,         // a screen with waves from its corner: screen sharing
  mic,          // a microphone on its stand
  stop,         // a filled square
  play,         // a filled triangle pointing right
  pause,        // two filled bars
  soundWave,    // bars of a sound wave
  bookmark,     // a ribbon with a notch
  castOff,      // the sharing screen struck through: stop sharing
  videocam,     // a film camera
  crop,         // two crossing corner brackets
};

namespace icons {

// Draws the icon centred in box, sized to the box's shorter side, in colour.
void paint(QPainter& p, Icon icon, const QRectF& box, const QColor& colour);

}  // namespace icons
