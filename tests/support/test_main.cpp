// Entry of every test program: an offscreen application, the packaged fonts, a fresh HOME per test, and
// the process-wide holders returned to their first state after each test.
#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

#include "app/config/fonts.h"
#include "app/core/resets.h"
#include "app/core/worker.h"
#include "tests/support/temp_home.h"

namespace {

class FreshHome : public testing::EmptyTestEventListener {
 public:
  void OnTestStart(const testing::TestInfo&) override { _home = std::make_unique<TempHome>(); }
  void OnTestEnd(const testing::TestInfo&) override {
    resets::runAll();  // while the test's HOME is still there
    _drainWorkers();
    _home.reset();
  }

 private:
  // What joined workers handed back to owners the test let go of is answered now, in the order it came:
  // a coroutine still waiting at the program's end would be reported as leaked.
  static void _drainWorkers() {
    bool drained = false;
    Worker::toUiThread([&drained] { drained = true; });
    for (int i = 0; i < 1000 && !drained; ++i)
      QCoreApplication::processEvents();
  }

  std::unique_ptr<TempHome> _home;
};

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  testing::InitGoogleTest(&argc, argv);
  TempHome processHome;  // nothing a test program does touches the real HOME
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Pondlark"));
  QApplication::setOrganizationName(QStringLiteral("Pondlark"));
  fonts::registerRound();
  testing::UnitTest::GetInstance()->listeners().Append(new FreshHome);
  return RUN_ALL_TESTS();
}
