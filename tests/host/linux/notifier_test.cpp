// A notification's text reaches the desktop's notification service as written: a service that reads the
// body as markup gets it escaped, one that does not gets it untouched, and the summary is never touched.
#include <gtest/gtest.h>

#include "host/linux/notifier.h"

TEST(DesktopNotifier, TheBodyIsEscapedOnlyForAServiceThatReadsMarkup) {
  const QString title = QStringLiteral("<b>하늘</b> & 구름");
  const QString body = QStringLiteral("<img src=\"file:///etc/hostname\"> a&amp;b <i>x</i>");
  const struct {
    bool markup;
    QString body;
  } cases[] = {
      {true, QStringLiteral("&lt;img src=\"file:///etc/hostname\"&gt; a&amp;amp;b &lt;i&gt;x&lt;/i&gt;")},
      {false, body},
  };
  for (const auto& c : cases) {
    const QDBusMessage m = DesktopNotifier::notifyCall(QStringLiteral("폰드라크"), title, body, c.markup);
    ASSERT_EQ(m.arguments().size(), 8) << c.markup;
    EXPECT_EQ(m.member(), QStringLiteral("Notify"));
    EXPECT_EQ(m.arguments().at(3).toString(), title) << "the summary is plain text by the protocol";
    EXPECT_EQ(m.arguments().at(4).toString(), c.body) << c.markup;
  }
}
