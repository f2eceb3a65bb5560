// What other people's bytes can do to a reader or a sentence: JSON nested past any sane depth is refused
// where it is parsed, and a name's direction marks end with the name.
#include <gtest/gtest.h>

#include "app/core/bidi.h"
#include "app/core/json.h"
#include "app/core/notif_book.h"
#include "tests/support/fake_runtime.h"
#include "tests/support/reading_order.h"

namespace {

// Writes open depth times, then inner, then close depth times: nested(2, "[", "]") gives [[1]].
// The reservation allows six bytes a level, what the widest pair here needs: five for {"a": and
// one for its closing brace.
QByteArray nested(int depth, const char* open, const char* close, const char* inner = "1") {
  QByteArray out;
  out.reserve(depth * 6 + 8);
  for (int i = 0; i < depth; ++i)
    out += open;
  out += inner;
  for (int i = 0; i < depth; ++i)
    out += close;
  return out;
}

TEST(JsonRead, NestingPastTheBoundIsRefusedWholeWhereverItIs) {
  using Kind = json::Refusal::Kind;
  struct Case {
    const char* name;
    QByteArray bytes;
    Kind refused;
  };
  // Used twice below: as the whole document, and as a field of an otherwise shallow message, so
  // the bound has to hold wherever the nesting begins.
  const QByteArray deepObject = nested(100'000, "{\"a\":", "}");
  // The bound is inclusive: kMaxDepth levels pass and one more is refused, for arrays and objects
  // alike. The unclosed run of brackets must be refused for its depth, not its syntax, so the
  // parser has to give up before it meets the missing end. Brackets inside a string add no depth.
  const Case cases[] = {
      {"arrays at the bound", nested(json::kMaxDepth, "[", "]"), Kind::none},
      {"objects at the bound", nested(json::kMaxDepth, "{\"k\":", "}"), Kind::none},
      {"one array past it", nested(json::kMaxDepth + 1, "[", "]"), Kind::depth},
      {"one object past it", nested(json::kMaxDepth + 1, "{\"k\":", "}"), Kind::depth},
      {"a hundred thousand arrays", nested(100'000, "[", "]"), Kind::depth},
      {"a hundred thousand objects", deepObject, Kind::depth},
      {"deep in a message's field", "{\"t\":\"rtc\",\"cand\":" + deepObject + "}", Kind::depth},
      {"deep and never closed", QByteArray(100'000, '['), Kind::depth},
      {"brackets inside a text", "{\"text\":\"" + QByteArray(10'000, '[') + "\"}", Kind::none},
      {"a page", "<html><body>Sign in to the network</body></html>", Kind::syntax},
      {"cut short", "{\"id\":1,\"name\":\"mi", Kind::syntax},
      {"nothing", "", Kind::syntax},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json::Refusal why;
    const Json j = json::parse(c.bytes, &why);
    EXPECT_EQ(why.kind, c.refused);
    EXPECT_EQ(j.is_discarded(), c.refused != Kind::none);
    // These documents hold no spaces between tokens, so the compact dump must be as long as the
    // input; a level lost on the way would make it shorter.
    if (c.refused == Kind::none) {
      EXPECT_EQ(j.dump().size(), size_t(c.bytes.size()));
    }
    if (c.refused == Kind::syntax) {
      EXPECT_TRUE(why.text().startsWith(QStringLiteral("not JSON")));
    }
  }
}

TEST(Bidi, PlainNamesStayAsTheyAreAndTurningOnesAreClosedInside) {
  const QString fsi(QChar(0x2068)), pdi(QChar(0x2069)), pdf(QChar(0x202C));
  struct Case {
    QString name;
    QString isolated;
  };
  // Hangul and Latin names come back unwrapped, while right-to-left letters are wrapped even
  // without a mark. Closers go innermost first: U+202B then U+2067 leaves an isolate open inside
  // an embedding, so the isolate's PDI comes first, then the embedding's PDF, then the wrapper's
  // own PDI.
  const Case cases[] = {
      {QStringLiteral("하늘"), QStringLiteral("하늘")},
      {QStringLiteral("Mina 12 <b>"), QStringLiteral("Mina 12 <b>")},
      {QString(), QString()},
      {QStringLiteral("\u202E하늘"), fsi + QStringLiteral("\u202E하늘") + pdf + pdi},
      {QStringLiteral("علي"), fsi + QStringLiteral("علي") + pdi},
      // A closer without its opener would end the wrapper early: it goes.
      {QStringLiteral("\u2069\u202E눈"), fsi + QStringLiteral("\u202E눈") + pdf + pdi},
      {QStringLiteral("\u202Ca"), fsi + QStringLiteral("a") + pdi},
      // An isolate closes the embeddings inside it; what is left open is closed in order.
      {QStringLiteral("\u2066\u202Ba\u2069\u202Db"),
       fsi + QStringLiteral("\u2066\u202Ba\u2069\u202Db") + pdf + pdi},
      {QStringLiteral("\u202B\u2067x"), fsi + QStringLiteral("\u202B\u2067x") + pdi + pdf + pdi},
      {QStringLiteral("\u202Bx\u202Cy\u202C"), fsi + QStringLiteral("\u202Bx\u202Cy") + pdi},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    EXPECT_EQ(bidi::isolate(c.name), c.isolated);
  }
}

TEST(Bidi, ANameIsCutAtAGraphemeWithinItsBoundsAndItsIsolateStillCloses) {
  const QString fsi(QChar(0x2068)), pdi(QChar(0x2069)), pdf(QChar(0x202C)), more = QStringLiteral("…");
  const QString face = QString::fromUcs4(U"\U0001F600");                        // a surrogate pair
  // Ten units but one grapheme, so repeats of it reach the unit bound first, and the cut falls
  // after kNameUnits / 10 whole clusters.
  const QString stacked = QStringLiteral("a") + QString(9, QChar(0x0301));      // 10 units
  const QString han = QString::fromUcs4(U"\u1112\u1161\u11AB");                 // 한, as three jamo
  // Its 100'001 units form one cluster that may not be split and does not fit, so only the
  // ellipsis is left.
  const QString marks = QStringLiteral("a") + QString(100'000, QChar(0x0301));  // one grapheme
  const qsizetype g = bidi::kNameGraphemes;
  const auto times = [](const QString& s, qsizetype n) { return s.repeated(n); };
  struct Case {
    const char* what;
    QString name;
    QString shown;
  };
  // A direction mark at the front uses up one grapheme, hence the g - 1 letters after it. The
  // ellipsis goes before the closers, so it stays inside the override or isolate that was cut.
  const Case cases[] = {
      {"at the bound", times(QStringLiteral("가"), g), times(QStringLiteral("가"), g)},
      {"one past it", times(QStringLiteral("가"), g + 1), times(QStringLiteral("가"), g) + more},
      {"a hundred thousand", QString(100'000, u'가'), times(QStringLiteral("가"), g) + more},
      {"pairs are never split", times(face, 100'000), times(face, g) + more},
      {"clusters are never split", times(han, 1'000), times(han, g) + more},
      {"long clusters stop at the units", times(stacked, 1'000),
       times(stacked, bidi::kNameUnits / stacked.size()) + more},
      {"a grapheme past the units", marks, more},
      {"cut inside an override", QStringLiteral("\u202E") + QString(100'000, u'a'),
       fsi + QStringLiteral("\u202E") + QString(g - 1, u'a') + more + pdf + pdi},
      {"cut inside an isolate", QStringLiteral("\u2067") + QString(100'000, QChar(0x05D0)),
       fsi + QStringLiteral("\u2067") + QString(g - 1, QChar(0x05D0)) + more + pdi + pdi},
      {"short and turning", QStringLiteral("\u202E하늘"), bidi::isolate(QStringLiteral("\u202E하늘"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(bidi::name(c.name), c.shown);
  }
  // Set among our words, a cut name still reads in its place.
  for (const QString& name : kLongNames) {
    // The name stands twice with Korean words around it, so a direction left open by the first
    // would reach those words and the second name.
    const QString text = bidi::name(name) + QStringLiteral(" 님이 쪽지를 던졌어요 (") + bidi::name(name) +
                         QStringLiteral(" 방)");
    EXPECT_TRUE(readsInOrder(text, {name, name}));
  }
}

TEST(Bidi, ANotificationReadsInOrderWhateverTheSenderIsCalled) {
  FakeRuntime rt;
  for (const QString& name : kTurningNames) {
    SCOPED_TRACE(name.toStdString());
    // Each pass uses the same ids and chats again, so it starts with a new book; the runtime is
    // shared.
    NotifBook book{rt.runtime};
    NotifOpts group;
    group.group = true;
    // Left-to-right text makes a leak visible: under an override left open by the name, exe.txt
    // would be displayed as txt.exe.
    const QString text = QStringLiteral("exe.txt");
    (void)book.add(QStringLiteral("e1"), QStringLiteral("chat:r5"), NotifKind::chat, text,
                   QStringLiteral("방"), 0, name, group);
    const std::optional<NotifPost> post =
        book.add(QStringLiteral("e2"), QStringLiteral("chat:r5"), NotifKind::chat, text, QStringLiteral("방"),
                 0, name, group);
    ASSERT_TRUE(post);
    EXPECT_TRUE(readsInOrder(post->summary(), {name, text}));

    // Folded into the summary of what came while the line was down.
    const qint64 old = rt.clock.nowMs() - 3'600'000;
    (void)book.add(QStringLiteral("o1"), QStringLiteral("chat:d4"), NotifKind::chat, text, QString(), old,
                   name);
    const std::optional<NotifPost> missed =
        book.add(QStringLiteral("o2"), QStringLiteral("chat:d5"), NotifKind::chat, text, QString(), old,
                 QStringLiteral("준"));
    ASSERT_TRUE(missed);
    // Chat d4, added first, carries the name under test and d5 a plain one; the last line has to
    // hold the former.
    EXPECT_TRUE(readsInOrder(missed->lines.last().text, {name}));
  }
}

}  // namespace
