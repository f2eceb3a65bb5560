// Screen sharing through the real Linux host on an X server: a region share started from the home screen's
// button, its rectangle dragged on the host's picker with XTest, and its first picture, taken by the host,
// received by the fake server; and the X11 list of live-share sources with the screen and a titled window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QTimer>
#include <QWindow>

#include "app/core/prefs.h"
#include "app/screens/home_header.h"
#include "app/screens/home_screen.h"
#include "app/screens/share_picker.h"
#include "app/services/gst_live_media.h"
#include "app/services/overlay_channel.h"
#include "app/services/screen_share.h"
#include "app/shell/engine_app.h"
#include "app/shell/pondlark_app.h"
#include "app/state/session.h"
#include "app/ui/overlay_host.h"
#include "app/ui/router.h"
#include "app/ui/widgets.h"
#include "host/linux/engine_link.h"
#include "host/linux/overlay.h"
#include "host/linux/region_picker.h"
#include "host/win32/host_geometry.h"
#include "tests/host/linux/signed_in_host.h"
#include "tests/host/linux/xtest_input.h"
#include "tests/support/capture.h"
#include "tests/support/fake_credential_store.h"
#include "tests/support/fake_runtime.h"
#include "tests/support/fake_server.h"
#include "tests/support/screens.h"
#include "tests/support/spin.h"
#include "tests/support/temp_home.h"

namespace {

// A frameless top-level window of one colour, with a title.
class Plate : public QWidget {
 public:
  Plate(QColor colour, const QString& title) : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint) {
    _colour = colour;
    setWindowTitle(title);
  }

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), _colour); }

 private:
  QColor _colour;
};

bool near(const QColor& a, const QColor& b) {
  return std::abs(a.red() - b.red()) <= 10 && std::abs(a.green() - b.green()) <= 10 &&
         std::abs(a.blue() - b.blue()) <= 10;
}

// Runs fn inside the picker's own event loop once the picker is on screen.
void whenPickerShows(std::function<void()> fn) {
  auto* poll = new QTimer;
  poll->setInterval(0);
  QObject::connect(poll, &QTimer::timeout, [poll, fn] {
    RegionPicker* p = RegionPicker::current();
    if (!p || !SignedInHost::exposed(p)) return;
    poll->stop();
    poll->deleteLater();
    fn();
  });
  poll->start();
}

class ShareE2E : public SignedInHost {
 protected:
  ShareE2E() : SignedInHost(Json::array({user(8, "하나")})) { start(); }

  // Fake time moves a frame at a time while the X server and the sockets run for real.
  bool frameUntil(const std::function<bool()>& cond, int frames = 60) {
    for (int i = 0; i < frames; ++i) {
      if (cond()) return true;
      rt.clock.advance(16);
      spinUntil(cond, 20);
    }
    return cond();
  }
};

TEST_F(ShareE2E, ARegionDraggedOnTheHostsPickerSendsItsPictureToTheRoom) {
  ASSERT_TRUE(spinUntil([&] { return app() && exposed(&window); }, 10000));
  ASSERT_TRUE(
      spinUntil([&] { return session() && session()->connected() && session()->roomId() == 5; }, 10000));
  auto* home = qobject_cast<HomeScreen*>(app()->router()->top());
  ASSERT_NE(home, nullptr);
  // Something to share, beside the app's window.
  const QColor colour(0x2e, 0x8b, 0x57);
  Plate plate(colour, QStringLiteral("그림판"));
  plate.setGeometry(700, 150, 480, 360);
  plate.show();
  ASSERT_TRUE(spinUntil([&] { return exposed(&plate); }));

  // The share button asks which kind; the region option opens the host's picker.
  click(centreOf(home->header()->button(HomeHeader::share)));
  OverlayHost* host = app()->overlayHost();
  ASSERT_TRUE(frameUntil([&] {
    return host->top() && share_picker::kindOptions(host->top()->content()).size() == 2 &&
           host->top()->content()->isVisible();
  }));
  frameUntil([] { return false; }, 15);  // the dialog's entrance
  QWidget* regionOption = share_picker::kindOptions(host->top()->content())[1];
  whenPickerShows([] {
    xtest::moveTo(740, 200);
    xtest::button(1, true);
    xtest::moveTo(900, 300);
    xtest::moveTo(1100, 470);
    xtest::button(1, false);
  });
  click(centreOf(regionOption));

  // Pictures reach the fake server: the region's size and what is on screen there. The first may be taken
  // while the plate repaints where the picker was; the next changed picture follows a tick later.
  ScreenShare& share = session()->screenShare();
  auto pictureOf = [](const Json& frame) {
    QImage picture;
    picture.loadFromData(QByteArray::fromBase64(QByteArray::fromStdString(frame.value("jpeg", "")),
                                                QByteArray::AbortOnBase64DecodingErrors),
                         "JPEG");
    return picture;
  };
  auto plateSent = [&] {
    for (const Json& f : sent("frame")) {
      const QImage p = pictureOf(f);
      if (!p.isNull() && near(p.pixelColor(p.width() / 2, p.height() / 2), colour)) return true;
    }
    return false;
  };
  ASSERT_TRUE(frameUntil(plateSent, 400)) << sent("frame").size() << " pictures, none of the plate";
  EXPECT_TRUE(share.sending());
  EXPECT_EQ(std::tuple(share.x(), share.y(), share.w(), share.h()), std::tuple(740, 200, 360, 270));
  ASSERT_FALSE(sent("share").isEmpty());
  EXPECT_EQ(sent("share").front(), Json({{"t", "share"}, {"state", "on"}}));
  EXPECT_EQ(sent("frame").front().value("seq", 0), 1);
  for (const Json& f : sent("frame")) {
    EXPECT_EQ(f.value("w", 0), 360);
    EXPECT_EQ(f.value("h", 0), 270);
    EXPECT_EQ(pictureOf(f).size(), QSize(360, 270));
  }
  // The sharer's own character carries it too, once the worker has read it.
  ASSERT_TRUE(frameUntil([&] { return session()->shareFeeds().count(kMe) > 0; }))
      << "the own character's picture";
  EXPECT_EQ(session()->shareFeeds().at(kMe).w, 360);
  ASSERT_TRUE(frameUntil([&] { return host->popupCount() == 0; })) << "the chooser closed on its answer";
  frameUntil([] { return false; }, 15);  // its exit
  saveScreen(window, QStringLiteral("share-e2e-region-on"));

  // A tap while it runs stops it and tells the room.
  click(centreOf(home->header()->button(HomeHeader::share)));
  const Json off = {{"t", "share"}, {"state", "off"}};
  ASSERT_TRUE(frameUntil([&] { return !share.sending() && sent("share").back() == off; }));
  EXPECT_EQ(host->popupCount(), 0);
}

TEST(ShareSourcesX11, TheScreenAndATitledWindowAreListedWithThumbnails) {
  const QColor colour(0xe4, 0x57, 0x2e);
  Plate titled(colour, QStringLiteral("회의록 초안 — 문서 편집기"));
  titled.setGeometry(200, 150, 400, 300);
  titled.show();
  ASSERT_TRUE(spinUntil([&] { return SignedInHost::exposed(&titled); }));
  for (int i = 0; i < 5; ++i)
    QCoreApplication::processEvents();
  xtest::sync();

  GstLiveMedia media;
  auto c = capture(media.sources());
  ASSERT_TRUE(c.wait(10000));
  const QList<ShareSource> list = c.get();
  QList<ShareSource> screens, named;
  for (const ShareSource& s : list) {
    if (s.type == ShareSource::Type::screen) screens << s;
    if (s.type == ShareSource::Type::window && s.name == titled.windowTitle()) named << s;
  }
  ASSERT_EQ(screens.size(), 1);
  EXPECT_EQ(screens[0].id, QStringLiteral("screen:0,0,1280,800"));
  // A person's word for it, not the output's name.
  EXPECT_EQ(screens[0].name, QStringLiteral("화면"));
  EXPECT_EQ(screens[0].thumbnail.size(), QSize(288, 180)) << "the screen's shape kept inside 320 × 180";
  ASSERT_EQ(named.size(), 1);
  const ShareSource& w = named[0];
  EXPECT_EQ(w.id, QStringLiteral("window:%1").arg(titled.winId()));
  ASSERT_FALSE(w.thumbnail.isNull());
  EXPECT_EQ(w.thumbnail.size(), QSize(240, 180));
  EXPECT_TRUE(near(w.thumbnail.pixelColor(120, 90), colour))
      << w.thumbnail.pixelColor(120, 90).name().toStdString();

  // Each captures through ximagesrc: the screen by its rectangle, the window by its id.
  const std::shared_ptr<CaptureSources> x11 = x11CaptureSources();
  EXPECT_TRUE(
      x11->element(screens[0]).startsWith(QStringLiteral("ximagesrc startx=0 starty=0 endx=1279 endy=799 ")));
  EXPECT_TRUE(x11->element(w).startsWith(QStringLiteral("ximagesrc xid=%1 ").arg(titled.winId())));
}

}  // namespace
