/*
 * Checks a folder-backed vault through its awaited calls, its immediate calls and its rules for
 * names. The helpers put and slurp reach the disk with QFile, around the vault, so a mistake the
 * vault makes the same way in writing and reading still shows. Steps within a test build on the
 * files earlier steps left, so their order matters. Several tests use the same folder name and
 * compare complete listings, which holds only if that folder starts out empty.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <QDir>
#include <QFile>

#include "app/core/vault_app_io.h"
#include "app/core/vault_io.h"
#include "tests/support/capture.h"
#include "tests/support/temp_home.h"

namespace {

// The parent folders are made first, since QFile does not create them. A failed ASSERT returns
// from this helper only: the calling test carries on, already marked as failed.
void put(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

// The marker text keeps a file that cannot be opened apart from an empty one, which gives an empty
// array.
QByteArray slurp(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Expects the task to be finished as soon as capture returns; no event loop is run here to help it
// along. The check is an EXPECT because a fatal assertion cannot be used in a function that
// returns a value.
template <class T>
T run(QCoro::Task<T> task) {
  auto c = capture(std::move(task));
  EXPECT_TRUE(c.done());
  return c.get();
}

QStringList sorted(QStringList l) {
  l.sort();
  return l;
}

}  // namespace

TEST(Vault, OpeningMovesTheOlderFolderOnlyWhenTheNewOneIsMissing) {
  struct Case {
    const char* what;
    bool hasNew, hasOld;
    QByteArray expectNote;  // what Pondlark/chats/7/note.txt holds afterwards
    bool oldRemains;
  };
  const Case cases[] = {
      {"both exist", true, true, "new", true},
      {"only the older", false, true, "old", false},
      {"neither", false, false, "<missing>", false},
  };
  const QString docs = TempHome::current().documents();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both folders go before each case, or the files of the case before would decide what this one
    // finds.
    QDir(docs + "/Pondlark").removeRecursively();
    QDir(docs + "/marbelo").removeRecursively();
    if (c.hasNew) put(docs + "/Pondlark/chats/7/note.txt", "new");
    if (c.hasOld) put(docs + "/marbelo/chats/7/note.txt", "old");

    VaultPtr v = run(vault_app_io::openVault());
    ASSERT_TRUE(v);
    // The cast is unchecked: it relies on openVault handing back an IoVault.
    EXPECT_EQ(static_cast<IoVault&>(*v).folder(), docs + "/Pondlark");
    EXPECT_TRUE(QDir(docs + "/Pondlark").exists());
    EXPECT_EQ(slurp(docs + "/Pondlark/chats/7/note.txt"), c.expectNote);
    EXPECT_EQ(QDir(docs + "/marbelo").exists(), c.oldRemains);
    if (c.oldRemains) {
      EXPECT_EQ(slurp(docs + "/marbelo/chats/7/note.txt"), "old");
    }
  }
}

TEST(Vault, WritesWholeFilesAndReadsThemBack) {
  IoVault v(TempHome::current().path() + "/v");
  run(v.write("a.json", QByteArray("{\"n\":1}")));
  run(v.write("a.json", QByteArray("{\"n\":2}")));
  EXPECT_EQ(run(v.read("a.json")), QByteArray("{\"n\":2}"));
  // The temporary name must be gone after a write, since names() would list it as a file of its
  // own.
  EXPECT_FALSE(QFile::exists(v.folder() + "/a.json.tmp"));
  // A capped read takes a file of exactly the cap and refuses one byte more.
  EXPECT_EQ(run(v.readAtMost("a.json", 7)), QByteArray("{\"n\":2}"));
  // The content {"n":2} is 7 bytes long, so a cap of 6 is the first that refuses it, with no value
  // rather than a shortened one.
  EXPECT_EQ(run(v.readAtMost("a.json", 6)), std::nullopt);
  EXPECT_EQ(run(v.readAtMost("missing", 100)), std::nullopt);

  EXPECT_TRUE(v.writeText("t.txt", QStringLiteral("쪽지 ✓")));
  EXPECT_EQ(v.readText("t.txt"), QStringLiteral("쪽지 ✓"));
  // Reading back through the vault would also pass with another encoding used both ways; the raw
  // bytes pin it to UTF-8.
  EXPECT_EQ(slurp(v.folder() + "/t.txt"), QStringLiteral("쪽지 ✓").toUtf8());

  v.appendText("log.txt", "one\n");
  v.appendText("log.txt", "two\n");
  EXPECT_EQ(v.readText("log.txt"), QStringLiteral("one\ntwo\n"));

  EXPECT_EQ(run(v.read("missing")), std::nullopt);
  EXPECT_EQ(v.readText("missing"), std::nullopt);
  run(v.remove("missing"));
  run(v.remove("log.txt"));
  EXPECT_FALSE(QFile::exists(v.folder() + "/log.txt"));
}

TEST(Vault, ImmediateByteOperations) {
  IoVault v(TempHome::current().path() + "/v");
  EXPECT_TRUE(v.writeBytes("i.json", QByteArray("{\"a\":\xff}")));
  EXPECT_TRUE(v.writeBytes("i.json", QByteArray("{\"a\":2}")));
  EXPECT_FALSE(QFile::exists(v.folder() + "/i.json.tmp"));
  EXPECT_EQ(v.readBytes("i.json"), QByteArray("{\"a\":2}"));

  // A flushed append makes the file and adds to it, bytes as they are.
  EXPECT_TRUE(v.appendSynced("r1.jsonl", QByteArray("one\n")));
  EXPECT_TRUE(v.appendSynced("r1.jsonl", QByteArray("tw\xffo\n")));
  EXPECT_EQ(v.readBytes("r1.jsonl"), QByteArray("one\ntw\xffo\n"));
  EXPECT_EQ(v.readBytes("missing"), std::nullopt);
  // Reads of a file larger than a first guess, and of an empty one.
  const QByteArray big(200'000, 'x');
  EXPECT_TRUE(v.writeBytes("big", big));
  EXPECT_EQ(v.readBytes("big"), big);
  EXPECT_TRUE(v.writeBytes("empty", {}));
  // An empty file gives an empty array, which the optional keeps apart from the no value of a
  // missing file.
  EXPECT_EQ(v.readBytes("empty"), QByteArray());

  // Makes "sub" a folder: it must stay out of the sizes below, and later serves as a target that
  // cannot be appended to.
  put(v.folder() + "/sub/deep", "x");
  const QHash<QString, qint64> sizes = v.fileSizes();
  EXPECT_EQ(sizes, (QHash<QString, qint64>{{"i.json", 7}, {"r1.jsonl", 9}, {"big", 200'000}, {"empty", 0}}));
  EXPECT_TRUE(IoVault(TempHome::current().path() + "/none").fileSizes().isEmpty());

  // A range of a file, up to its very end and no further.
  EXPECT_EQ(v.readRange("r1.jsonl", 4, 5), QByteArray("tw\xffo\n"));
  // The file is 4 + 5 = 9 bytes, so offset 9 with length 0 is still a valid, empty range. Offset 4
  // with length 6 would end at 10 and is refused whole, not cut to 5 bytes.
  EXPECT_EQ(v.readRange("r1.jsonl", 9, 0), QByteArray());
  EXPECT_EQ(v.readRange("r1.jsonl", 4, 6), std::nullopt);
  EXPECT_EQ(v.readRange("r1.jsonl", 10, 0), std::nullopt);
  EXPECT_EQ(v.readRange("r1.jsonl", -1, 2), std::nullopt);
  EXPECT_EQ(v.readRange("missing", 0, 0), std::nullopt);

  // What the disk refuses answers false and leaves the old bytes.
  put(v.folder() + "/i.json.tmp/keep", "x");
  // A folder that is not empty now holds the temporary name, so the new bytes have nowhere to go
  // before they could replace the old ones.
  EXPECT_FALSE(v.writeBytes("i.json", QByteArray("new")));
  EXPECT_EQ(v.readBytes("i.json"), QByteArray("{\"a\":2}"));
  EXPECT_FALSE(v.appendSynced("sub", QByteArray("x")));
}

TEST(Vault, InvalidUtf8ReadsAsReplacementCharacter) {
  IoVault v(TempHome::current().path() + "/v");
  // The literal is split because a hex escape takes every hex digit that follows: unsplit, the b
  // would be read as part of the number.
  put(v.folder() + "/bad.txt", QByteArray("a\xff"
                                          "b"));
  EXPECT_EQ(v.readText("bad.txt"), QString::fromUtf16(u"a\uFFFDb"));
  EXPECT_EQ(run(v.read("bad.txt")), QByteArray("a\xff"
                                               "b"));
}

TEST(Vault, NamesListsPlainFilesWithLeftoversButNoFolders) {
  IoVault v(TempHome::current().path() + "/v");
  put(v.folder() + "/a.json", "{}");
  put(v.folder() + "/a.json.tmp", "{");
  put(v.folder() + "/b/deep.json", "{}");
  // Sorted because the test does not count on the order names() gives.
  EXPECT_EQ(sorted(run(v.names())), (QStringList{"a.json", "a.json.tmp"}));
  EXPECT_EQ(run(IoVault(TempHome::current().path() + "/empty").names()), QStringList{});

  // Two sub-vaults of one name share the folder.
  VaultPtr s1 = v.sub("b");
  VaultPtr s2 = v.sub("b");
  run(s1->write("x", QByteArray("1")));
  EXPECT_EQ(run(s2->read("x")), QByteArray("1"));
  // deep.json was put there by path, which shows that the sub-vault works on the plain subfolder
  // "b".
  EXPECT_EQ(sorted(run(s2->names())), (QStringList{"deep.json", "x"}));
}

TEST(Vault, FailedWriteLeavesTheOldFileAndReports) {
  const QString root = TempHome::current().path();
  struct Case {
    const char* what;
    // clear has to undo obstruct completely, because the same vault must be able to write again
    // afterwards.
    std::function<void(const QString&folder)> obstruct, clear;
  };
  std::vector<Case> cases = {
      {"the temporary name is taken by a folder", [](const QString& f) { put(f + "/a.json.tmp/keep", "x"); },
       [](const QString& f) { QDir(f + "/a.json.tmp").removeRecursively(); }},
  };
  // Root is not held back by permission bits, so the write would succeed and the case would fail.
  if (geteuid() != 0) {
    // Read and execute stay on, so the old file can still be opened and compared while the folder
    // takes no new entries.
    cases.push_back({"read-only folder",
                     [](const QString& f) { QFile::setPermissions(f, QFile::ReadOwner | QFile::ExeOwner); },
                     [](const QString& f) {
                       QFile::setPermissions(f, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
                     }});
  } else {
    std::printf("note: running as root, the read-only folder case cannot fail and is left out\n");
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IoVault v(root + "/v-" + QString::number(qHash(QString::fromUtf8(c.what))));
    // This write also creates the folder that obstruct is about to work on.
    run(v.write("a.json", QByteArray("old")));
    c.obstruct(v.folder());

    auto w = capture(v.write("a.json", QByteArray("new")));
    ASSERT_TRUE(w.failed());
    auto err = w.errorAs<VaultError>();
    ASSERT_TRUE(err);
    // The error carries the full path, not the short name passed to write.
    EXPECT_EQ(err->name(), v.folder() + "/a.json");
    EXPECT_FALSE(v.writeText("a.json", "new"));
    EXPECT_EQ(v.readText("a.json"), QStringLiteral("old"));

    c.clear(v.folder());
    run(v.write("a.json", QByteArray("new")));
    EXPECT_EQ(v.readText("a.json"), QStringLiteral("new"));
  }
}

TEST(Vault, RefusesNamesThatLeaveTheFolder) {
  const QString root = TempHome::current().path();
  IoVault v(root + "/v/inner");
  put(root + "/v/secret", "s");
  // The last name needs its explicit length of 3: without it the string would end at the NUL and
  // become "a", a harmless name. "x..y" is refused although it does not lead to a parent folder.
  const QString bad[] = {"",     ".",           "..",  "../secret", "a/b",
                         "a\\b", "/etc/passwd", "C:x", "x..y",      QString::fromUtf16(u"a\0b", 3)};
  for (const QString& name : bad) {
    SCOPED_TRACE(name.toStdString());
    EXPECT_FALSE(Vault::validName(name));
    auto w = capture(v.write(name, QByteArray("x")));
    ASSERT_TRUE(w.failed());
    EXPECT_TRUE(w.errorAs<VaultError>());
    EXPECT_FALSE(v.writeText(name, "x"));
    // appendText and remove give no result to check here; the file and the listings after the loop
    // show that they touched nothing.
    v.appendText(name, "x");
    EXPECT_EQ(run(v.read(name)), std::nullopt);
    EXPECT_EQ(v.readText(name), std::nullopt);
    EXPECT_FALSE(v.writeBytes(name, "x"));
    EXPECT_FALSE(v.appendSynced(name, "x"));
    EXPECT_EQ(v.readBytes(name), std::nullopt);
    run(v.remove(name));
    EXPECT_THROW(v.sub(name), VaultError);
  }
  EXPECT_EQ(slurp(root + "/v/secret"), "s");
  // Hidden entries are included so that a stray file with a leading dot would show too.
  EXPECT_EQ(QDir(root + "/v").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            (QStringList{"inner", "secret"}));
  EXPECT_EQ(run(v.names()), QStringList{});
  EXPECT_TRUE(Vault::validName("i-0123.json.tmp"));
}

// Names that would reach a device, or another file, on Windows are refused everywhere; names that only
// look like them are not.
TEST(Vault, RefusesNamesWindowsReadsOtherwise) {
  // Device names count in either case and with extensions after them, as in "nul.tar.gz", or with
  // a space before the dot. Windows drops a dot or space at the end, so "a." would open "a".
  const QString refused[] = {"CON",
                             "con",
                             "NUL.txt",
                             "nul.tar.gz",
                             "COM1",
                             "lpt1.png",
                             "COM0",
                             "CON .txt",
                             "AUX",
                             "PRN.json",
                             "CONIN$",
                             QStringLiteral("COM\u00B9"),
                             " ",
                             "a.",
                             "a ",
                             "a\tb",
                             "a\x01"
                             "b",
                             "a\x7f",
                             "a<b",
                             "a>b",
                             "a\"b",
                             "a|b",
                             "a?b",
                             "a*b"};
  // Near misses: "COM10" has one digit too many, "LPT" has none, and a space is refused at the end
  // but not at the start or in the middle.
  const QString accepted[] = {"CONSOLE",   "con-1.json",      "COM10",         "LPT",
                              "NULL",      "NUL_1",           "a b",           " a",
                              "r12.jsonl", "i-0123.json.tmp", "한글 이름.json"};
  IoVault v(TempHome::current().path() + "/v");
  for (const QString& name : refused) {
    SCOPED_TRACE(name.toStdString());
    EXPECT_FALSE(Vault::validName(name));
    EXPECT_FALSE(v.writeBytes(name, "x"));
    EXPECT_THROW(v.sub(name), VaultError);
  }
  for (const QString& name : accepted) {
    SCOPED_TRACE(name.toStdString());
    EXPECT_TRUE(Vault::validName(name));
  }
  // The accepted names were only asked about, not written, so a file here could only come from a
  // refused one.
  EXPECT_EQ(run(v.names()), QStringList{});
}
