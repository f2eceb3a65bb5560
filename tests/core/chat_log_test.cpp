// The log line codec agrees with the JSON library both ways.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/core/chat_log.h"
#include "app/core/chat_store.h"

namespace {

QString idOf(qint64 n) {
  return QStringLiteral("c-%1").arg(n, 32, 16, QLatin1Char('0'));
}

std::optional<ChatMsg> readLine(const QByteArray& line) {
  return chat_log::read(line.constData(), line.constData() + line.size());
}

}  // namespace

TEST(ChatLog, LinesAreWrittenAsTheJsonLibraryWritesThem) {
  const QString texts[] = {
      QString(),
      QStringLiteral("점심 뭐 먹을까?"),
      QStringLiteral("quote \" backslash \\ slash / é"),
      QString::fromUtf16(u"\b\f\n\r\t\x01\x1f\x7f and \x2028"),
      QString(QChar(0)) + QStringLiteral("after a nul"),
      QStringLiteral("😀 outside the basic plane 😀"),
      QString::fromUtf16(u"lone \xD800 high"),
      QString::fromUtf16(u"lone \xDC00 low"),
      QString::fromUtf16(u"ends high \xD83D"),
  };
  for (const QString& text : texts) {
    for (const QString& err : {QString(), QStringLiteral("막혔어요")}) {
      SCOPED_TRACE(text.toStdString() + " / " + err.toStdString());
      const ChatMsg m{idOf(7), -3, text, 1'700'000'000'123, std::numeric_limits<qint64>::min(), err};
      const QByteArray line = m.line();
      const std::string dumped = m.toJson().dump(-1, ' ', false, Json::error_handler_t::replace);
      EXPECT_EQ(line, QByteArray::fromStdString(dumped) + '\n');
      // Read back: the same message, a lone surrogate mended the library's way.
      const QByteArray body = line.chopped(1);
      EXPECT_EQ(readLine(body), ChatMsg::fromJson(Json::parse(dumped)));
      const bool lone =
          text.contains(QChar(0xD800)) || text.contains(QChar(0xDC00)) || text.endsWith(QChar(0xD83D));
      if (!lone) {
        EXPECT_EQ(readLine(body), m);
      }
    }
  }
}

TEST(ChatLog, LinesAreReadAsTheLenientReaderReadsTheirObject) {
  const std::string id = idOf(1).toStdString(), other = idOf(2).toStdString();
  const std::string lines[] = {
      R"({"id":")" + id + R"(","from":3,"text":"a","ts":5,"at":6})",
      R"({"id":")" + id + R"(","from":"3","text":12,"ts":" 50 ","at":1.9,"err":null})",
      R"({"id":")" + id + R"(","from":true,"text":false,"ts":18446744073709551615,"at":-1e300})",
      R"({"id":")" + id + R"(","from":3,"text":{"b":[1,2.5,"c"]},"ts":5,"err":[true]})",
      R"({"x":{"id":"nested","deep":[{"id":1}]},"id":")" + id + R"(","ts":1,"y":[[],{}]})",
      R"({"id":")" + id + R"(","id":")" + other + R"(","ts":1,"ts":2})",
      R"({"id":")" + id + R"(","text":"first","text":{"later":"wins"}})",
      R"(  {"id":")" + id + R"(","text":"spaced"}  )",
      R"({})",
      R"([1,2])",
      R"("text")",
      R"(5)",
      R"(null)",
      R"({"id":)",
      R"({} x)",
      R"()",
  };
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    const Json j = Json::parse(line, nullptr, false);
    const std::optional<ChatMsg> got = readLine(QByteArray::fromStdString(line));
    if (j.is_object()) {
      EXPECT_EQ(got, ChatMsg::fromJson(j));
    } else {
      EXPECT_FALSE(got);
    }
  }
  // A malformed UTF-8 sequence reads as U+FFFD, as the vault's text reads do.
  const std::optional<ChatMsg> mended =
      readLine(QByteArray::fromStdString(R"({"id":")" + id + R"(","text":"a)") + "\xff" + "b\"}");
  ASSERT_TRUE(mended);
  EXPECT_EQ(mended->text, QString::fromUtf16(u"a\uFFFDb"));
}

// A line written before messages were bounded may hold a text of megabytes: it reads cut, at a whole
// character whatever the characters are made of and wherever the cut falls, and the members after it
// read as they are.
TEST(ChatLog, AHugeStringReadsCutAtAWholeCharacter) {
  const struct {
    const char* json;  // one character as the line holds it
    QString text;      // and as it reads
  } units[] = {
      {"a", QStringLiteral("a")},      {"가", QStringLiteral("가")},
      {"😀", QStringLiteral("😀")},      {R"(\ud83d\ude00)", QStringLiteral("😀")},
      {R"(\n)", QStringLiteral("\n")}, {R"(\")", QStringLiteral("\"")},
      {R"(\\)", QStringLiteral("\\")}, {R"(\u0001)", QString(QChar(1))},
  };
  const QByteArray id = idOf(1).toLatin1();
  for (const auto& unit : units) {
    // Every offset of the cut inside a character of up to 12 bytes.
    for (int lead = 0; lead < 12; ++lead) {
      SCOPED_TRACE(std::string(unit.json) + " after " + std::to_string(lead));
      const QByteArray one(unit.json);
      const int count = 70'000 / int(one.size()) + 1;
      QByteArray line = R"({"id":")" + id + R"(","from":3,"text":")" + QByteArray(lead, 'x');
      for (int i = 0; i < count; ++i)
        line += one;
      line += R"(","ts":5,"at":6,"err":"막혔어요"})";
      const QString whole = QString(lead, u'x') + unit.text.repeated(count);

      const std::optional<ChatMsg> got = readLine(line);
      ASSERT_TRUE(got);
      EXPECT_EQ(got->id, idOf(1));
      EXPECT_EQ(got->ts, 5);
      EXPECT_EQ(got->at, 6);
      EXPECT_EQ(got->err, QStringLiteral("막혔어요"));
      EXPECT_LT(got->text.size(), whole.size());
      EXPECT_TRUE(whole.startsWith(got->text));
      EXPECT_GE(got->text.toUcs4().size(), ChatMsg::kTextMax);
      EXPECT_FALSE(got->text.back().isHighSurrogate());
    }
  }
}

// A log's lines come whole whatever pieces its bytes come in: ends of every kind, across pieces, a last
// line without one. A line past kLineMax comes cut as read() would read it, however its pieces fall; one
// that stays past it even cut (no long string to cut) comes as dropped. No line handed over is longer
// than kLineMax.
TEST(ChatLogLines, LinesComeWholeOrCutWhateverThePieces) {
  const QByteArray id = idOf(2).toLatin1();
  const QByteArray huge = R"({"id":")" + id + R"(","from":3,"text":")" +
                          QByteArray("\\\"\xea\xb0\x80").repeated(200'000) + R"(","ts":5,"at":6,"err":"x"})";
  const QByteArray junk = "[" + QByteArray("1,").repeated(chat_log::kLineMax) + "1]";
  const QByteArray short1 = R"({"id":")" + idOf(1).toLatin1() + R"(","text":"a"})";
  const QByteArray log = short1 + "\r\n" + "\n" + huge + "\r" + junk + "\n" + "  \t" + "\r\n" + "torn";
  using Form = chat_log::Line::Form;
  struct Seen {
    QByteArray text;
    QByteArray end;
    Form form;
  };
  const std::optional<ChatMsg> whole = readLine(huge);
  ASSERT_TRUE(whole);
  for (const qsizetype piece : {qsizetype(1), qsizetype(7), qsizetype(4096), qsizetype(65'537), log.size()}) {
    SCOPED_TRACE(piece);
    QList<Seen> seen;
    chat_log::Lines lines([&](const chat_log::Line& l) {
      EXPECT_LE(l.text.size(), chat_log::kLineMax);
      seen.append({l.text.toByteArray(), l.end.toByteArray(), l.form});
    });
    for (qsizetype at = 0; at < log.size(); at += piece)
      lines.add(QByteArrayView(log).sliced(at, std::min(piece, log.size() - at)));
    lines.finish();
    EXPECT_EQ(lines.bytes(), log.size());
    EXPECT_TRUE(lines.torn());
    // A "\r\n" split across pieces comes as a line ended by "\r" and an empty one ended by "\n".
    QList<Seen> joined;
    for (const Seen& s : seen) {
      if (!joined.isEmpty() && s.text.isEmpty() && s.end == "\n" && joined.last().end == "\r" &&
          s.form == Form::whole)
        joined.last().end = "\r\n";
      else
        joined.append(s);
    }
    ASSERT_EQ(joined.size(), 6);
    EXPECT_EQ(joined[0].text, short1);
    EXPECT_EQ(joined[0].end, "\r\n");
    EXPECT_EQ(joined[1].text, QByteArray());
    EXPECT_EQ(joined[1].end, "\n");
    EXPECT_EQ(joined[2].form, Form::cut);
    EXPECT_EQ(joined[2].end, "\r");
    EXPECT_EQ(readLine(joined[2].text), whole);
    EXPECT_EQ(joined[3].form, Form::dropped);
    EXPECT_EQ(joined[3].end, "\n");
    EXPECT_EQ(joined[4].text, "  \t");
    EXPECT_EQ(joined[5].text, "torn");
    EXPECT_EQ(joined[5].end, QByteArray());
  }
}
