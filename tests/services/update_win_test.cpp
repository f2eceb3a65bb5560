/*
 * Runs the Windows updater against a local TLS server and real temporary folders, with the launch
 * and the exit only recorded. A typical case serves a version file and an archive built here, runs
 * checkAndApply to its end, then reads the outcome from the log, the server's request list, the
 * recorded starts and exits and the files left behind. Once a newer build is found, the first log
 * line announces the download and the second tells how it ended, which is why many tests look at
 * index 1. The archive checks are also exercised directly, with headers that understate their
 * sizes.
 */
#include "app/services/update_win.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLockFile>
#include <QSet>
#include <QSslConfiguration>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include "app/services/update_fetch.h"
#include "app/services/update_system.h"
#include "tests/services/log_tail.h"
#include "tests/support/capture.h"
#include "tests/support/fake_runtime.h"
#include "tests/support/fake_server.h"
#include "tests/support/spin.h"

namespace {

// One archive member. The kind defaults to file, so a name and its data are enough; data is
// written for files only, and target matters for symlinks only.
struct ZipEntry {
  QString name;
  QByteArray data;
  enum Kind { file, folder, symlink } kind = file;
  QString target = {};
};

// Builds a zip in the order given and returns its bytes, or an empty array if it cannot be read
// back. Names are passed to libarchive as they are, which lets tests make entries such as ../x.
QByteArray makeZip(const QList<ZipEntry>& entries) {
  QTemporaryDir dir;
  const QString path = dir.path() + QStringLiteral("/a.zip");
  archive* out = archive_write_new();
  archive_write_set_format_zip(out);
  archive_write_open_filename(out, QFile::encodeName(path).constData());
  for (const ZipEntry& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.toUtf8().constData());
    archive_entry_set_perm(entry, 0644);
    switch (e.kind) {
      case ZipEntry::file:
        archive_entry_set_filetype(entry, AE_IFREG);
        // The size belongs to the entry's header, so it has to be set before archive_write_header.
        archive_entry_set_size(entry, e.data.size());
        break;
      case ZipEntry::folder:
        archive_entry_set_filetype(entry, AE_IFDIR);
        break;
      case ZipEntry::symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.target.toUtf8().constData());
        break;
    }
    archive_write_header(out, entry);
    if (e.kind == ZipEntry::file) archive_write_data(out, e.data.constData(), size_t(e.data.size()));
    archive_entry_free(entry);
  }
  // Closing writes the zip's central directory; the file is incomplete until then and must not be
  // read earlier.
  archive_write_close(out);
  archive_write_free(out);
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Gives lower-case hex, the form the updater's mismatch line is compared with.
QString sha256(const QByteArray& bytes) {
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The real file system; the process id, the program's place, the temporary folder, the launcher and the
// exit are the test's.
class TestSystem final : public UpdateSystem {
 public:
  // Set to false to act as a system where updates cannot be applied.
  bool apply = true;
  QString temp;
  QString program;
  // One list per launch: the program first, then its arguments.
  QList<QStringList> started;
  QList<int> exits;

  bool canApply() const override { return apply; }
  // The fixed id lets a test predict the batch script, which waits for this process.
  qint64 processId() const override { return 4242; }
  QString programPath() const override { return program; }
  QString tempFolder() const override { return temp; }
  bool startDetached(const QString& program_, const QStringList& arguments) override {
    started << (QStringList{program_} + arguments);
    return true;
  }
  // Unlike a real exit this returns, so the run continues to its end and the test can inspect it.
  void exitProcess(int code) override { exits << code; }
};

const QString kVersion = QStringLiteral("/download/pondlark-win-version.json");
const QString kArchive = QStringLiteral("/download/pondlark-win.zip");

class WinUpdateTest : public testing::Test {
 protected:
  void SetUp() override {
    // The client trusts the fake server's certificate, and nothing else changes.
    _savedTls = QSslConfiguration::defaultConfiguration();
    QSslConfiguration tls = _savedTls;
    tls.addCaCertificates(FakeServer::certificatePath());
    // The default configuration is shared by the whole process, so TearDown has to put the saved
    // one back for the tests that follow.
    QSslConfiguration::setDefaultConfiguration(tls);

    // The blank, ampersand, percent sign and Hangul take awkward paths through the whole run, not
    // just through the script builders.
    system.temp = root.path() + QStringLiteral("/임시 & 100% 폴더");
    QDir().mkpath(system.temp);
    QDir().mkpath(root.path() + QStringLiteral("/Pondlark"));
    system.program = root.path() + QStringLiteral("/Pondlark/pondlark.exe");
    good = makeZip(
        {{"pondlark.exe", "MZ new program"}, {"data/", {}, ZipEntry::folder}, {"data/readme.txt", "hi"}});
  }
  void TearDown() override { QSslConfiguration::setDefaultConfiguration(_savedTls); }

  // Offers the version file at its fixed path and the archive at the given one. The version file
  // goes out as text/plain, so its content type must not matter to the updater.
  void serve(const Json& version, const QByteArray& zip, const QString& path = kArchive) {
    server.on("GET", kVersion, FakeResponse::bytes(QByteArray::fromStdString(version.dump()), "text/plain"));
    server.on("GET", path, FakeResponse::bytes(zip, "application/zip"));
  }
  void runUpdate(qint64 build = 5, QString base = {}) { runUpdateWith(update, build, base); }
  // Runs one update to its end, against the fake server when base is empty. The get() call
  // rethrows whatever escaped checkAndApply, so a failure the updater did not handle itself fails
  // the test.
  void runUpdateWith(WinUpdate& updater, qint64 build = 5, QString base = {}) {
    auto call = capture(updater.checkAndApply(base.isEmpty() ? server.baseUrl() : base, build));
    ASSERT_TRUE(call.wait(10000));
    call.get();
  }
  // The one working folder made so far, or "".
  QString work() const {
    // Two or more folders also give an empty string, so callers depend on earlier runs' folders
    // having been cleared.
    const QStringList found = QDir(system.temp).entryList({QStringLiteral("plupd*")}, QDir::Dirs);
    return found.size() == 1 ? system.temp + u'/' + found[0] : QString();
  }
  // A stopped run leaves nothing in the temporary folder.
  void expectNothingApplied() {
    EXPECT_TRUE(system.started.isEmpty());
    EXPECT_TRUE(system.exits.isEmpty());
    // Hidden entries are listed too, so a leftover dot file or an empty working folder counts as a
    // remainder.
    EXPECT_EQ(QDir(system.temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{});
  }

  QTemporaryDir root;
  FakeServer server{FakeServer::Transport::tls};
  FakeRuntime fake;
  TestSystem system;
  // Members are built in order of declaration, so this must stay below fake and system, which its
  // initialiser uses.
  WinUpdate update{fake.runtime, system};
  QByteArray good;
  LogTail log;

 private:
  QSslConfiguration _savedTls;
};

TEST_F(WinUpdateTest, AppliesANewerBuild) {
  // The digest is served in upper case, so the comparison has to ignore case.
  serve({{"build", 7}, {"sha256", sha256(good).toUpper().toStdString()}}, good);
  runUpdate(5);

  EXPECT_EQ(log.starting("[winupdate]"),
            (QStringList{
                QStringLiteral("I [winupdate] 새 버전 build 7 (현재 5) 내려받는 중"),
                QStringLiteral("I [winupdate] 교체 시작 (build 7) → 재시작"),
            }));
  const QString dir = work();
  ASSERT_FALSE(dir.isEmpty());
  QFile zip(dir + "/update.zip");
  ASSERT_TRUE(zip.open(QIODevice::ReadOnly));
  EXPECT_EQ(zip.readAll(), good);
  QFile exe(dir + "/stage/pondlark.exe");
  ASSERT_TRUE(exe.open(QIODevice::ReadOnly));
  EXPECT_EQ(exe.readAll(), "MZ new program");
  EXPECT_TRUE(QFile::exists(dir + "/stage/data/readme.txt"));

  const QString bat = dir + "/apply.bat";
  const QString vbs = dir + "/apply.vbs";
  QFile batFile(bat);
  ASSERT_TRUE(batFile.open(QIODevice::ReadOnly));
  // Compared with the builder's own output for these paths; the exact script text is pinned by the
  // UpdateScripts tests.
  EXPECT_EQ(batFile.readAll(), WinUpdate::batScript(4242, dir + "/stage", root.path() + "/Pondlark",
                                                    system.program, dir + "/update.zip", vbs)
                                   .toUtf8());
  QFile vbsFile(vbs);
  ASSERT_TRUE(vbsFile.open(QIODevice::ReadOnly));
  const QByteArray launcher = vbsFile.readAll();
  ASSERT_TRUE(launcher.startsWith("\xFF\xFE")) << "UTF-16LE with a byte-order mark";
  // Skips the two bytes of the mark and halves the rest, as each UTF-16 unit takes two bytes.
  // Windows Script Host recognises UTF-16 by that mark, which keeps the Hangul in the path intact.
  const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(launcher.constData() + 2),
                                          (launcher.size() - 2) / 2);
  EXPECT_EQ(text, WinUpdate::vbsScript(bat));
  // Only the launcher is started, the batch script being reached through it. //B keeps wscript
  // from showing errors or prompts.
  EXPECT_EQ(system.started, (QList<QStringList>{{"wscript", "//B", "//Nologo", vbs}}));
  EXPECT_EQ(system.exits, QList<int>{0});
}

TEST_F(WinUpdateTest, TheVersionFileDecidesWhetherAndWhatToFetch) {
  const QString base = server.baseUrl();
  // An absent or null build counts as 0 and a fraction is cut off, so 7.9 is not newer than 7. An
  // equal build is up to date. A field of the wrong type ends the run with an error instead of
  // falling back to a default.
  const struct {
    std::string name;
    QByteArray body;
    qint64 running;
    QStringList lines;
  } cases[] = {
      {"same build", R"({"build":5})", 5, {"I [winupdate] 최신 (서버 build 5 ≤ 현재 5)"}},
      {"no build", R"({"sha256":"ab"})", 1, {"I [winupdate] 최신 (서버 build 0 ≤ 현재 1)"}},
      {"a real build is truncated", R"({"build":7.9})", 7, {"I [winupdate] 최신 (서버 build 7 ≤ 현재 7)"}},
      {"null reads as absent",
       R"({"build":null,"url":null})",
       0,
       {"I [winupdate] 최신 (서버 build 0 ≤ 현재 0)"}},
      {"a text build",
       R"({"build":"9"})",
       1,
       {"E [winupdate] 실패(그대로 실행 유지): build is not a number"}},
      {"a number url",
       R"({"build":9,"url":3})",
       1,
       {"E [winupdate] 실패(그대로 실행 유지): url is not a text"}},
      {"a number digest",
       R"({"build":9,"sha256":3})",
       1,
       {"E [winupdate] 실패(그대로 실행 유지): sha256 is not a text"}},
      {"a list", "[1,2]", 1, {"E [winupdate] 실패(그대로 실행 유지): the version file is not a JSON object"}},
      {"no JSON",
       "<html>",
       1,
       {"E [winupdate] 실패(그대로 실행 유지): the version file is not a JSON object"}},
  };
  for (const auto& c : cases) {
    LogTail tail;
    // Served as text/html even where the body is good JSON: the body decides, not the declared
    // type.
    server.on("GET", kVersion, FakeResponse::bytes(c.body, "text/html"));
    runUpdate(c.running);
    EXPECT_EQ(tail.starting("[winupdate]"), c.lines) << c.name;
    EXPECT_TRUE(server.requestsTo(kArchive).isEmpty()) << c.name;
  }
  EXPECT_TRUE(work().isEmpty()) << "no working folder without a newer build";

  LogTail tail;
  // An HTTP error must be reported as such, with the address, and not be parsed as a version file.
  server.on("GET", kVersion, FakeResponse::text(404, "gone"));
  runUpdate();
  EXPECT_EQ(tail.starting("[winupdate]"),
            QStringList{"E [winupdate] 실패(그대로 실행 유지): " + base + kVersion + ": HTTP 404"});
  expectNothingApplied();
}

TEST_F(WinUpdateTest, TheArchiveComesOnlyFromTheServerOverHttps) {
  const QString base = server.baseUrl();
  const QString port = QString::number(server.port());
  const QString digest = sha256(good);
  // A url is either a path joined to the server's address or a full address with the same scheme,
  // host and port. The name localhost reaches the same machine yet counts as another host. Without
  // its slash, x.zip is glued to the port number, and the result no longer names the server.
  const struct {
    std::string name;
    QString url;     // in the version file; "" for none
    QString served;  // the path the archive is fetched from; "" when nothing may be fetched
    QString line;    // the stop line, "" for an applied update
  } cases[] = {
      {"no url", "", kArchive, ""},
      {"a path", "/files/b.zip", "/files/b.zip", ""},
      {"a full address on the server", base + "/files/c.zip", "/files/c.zip", ""},
      {"another host", "https://localhost:" + port + "/x.zip", "",
       "E [winupdate] 서버 밖의 주소 — 중단: https://localhost:" + port + "/x.zip"},
      {"another port", "https://127.0.0.1:1/x.zip", "",
       "E [winupdate] 서버 밖의 주소 — 중단: https://127.0.0.1:1/x.zip"},
      {"plain http", "http://127.0.0.1:" + port + "/x.zip", "",
       "E [winupdate] https 가 아닌 주소 — 중단: http://127.0.0.1:" + port + "/x.zip"},
      {"a path without a slash", "x.zip", "", "E [winupdate] 서버 밖의 주소 — 중단: " + base + "x.zip"},
  };
  for (const auto& c : cases) {
    LogTail tail;
    // The fixture's records pile up over the loop, so each case starts from empty ones.
    system.started.clear();
    system.exits.clear();
    server.clearRequests();
    // The digest fits in each case, so a stop can only come from the address.
    Json version = {{"build", 9}, {"sha256", digest.toStdString()}};
    if (!c.url.isEmpty()) version["url"] = c.url.toStdString();
    // Refused cases still offer the archive at its usual path, so falling back to that path would
    // show up as a second request.
    serve(version, good, c.served.isEmpty() ? kArchive : c.served);
    runUpdate(5);
    const QStringList lines = tail.starting("[winupdate]");
    if (c.line.isEmpty()) {
      EXPECT_EQ(lines.size(), 2) << c.name;
      EXPECT_EQ(server.requestsTo(c.served).size(), 1) << c.name;
      EXPECT_EQ(system.exits, QList<int>{0}) << c.name;
    } else {
      EXPECT_EQ(lines, (QStringList{"I [winupdate] 새 버전 build 9 (현재 5) 내려받는 중", c.line})) << c.name;
      EXPECT_EQ(server.requests().size(), 1) << c.name << ": only the version file was fetched";
      EXPECT_TRUE(system.exits.isEmpty()) << c.name;
    }
  }

  // A plain http server address fetches nothing at all.
  FakeServer plain;
  // Here the server address itself is refused, before even the version file is requested.
  LogTail tail;
  runUpdate(5, plain.baseUrl());
  EXPECT_EQ(tail.starting("[winupdate]"),
            QStringList{"E [winupdate] https 가 아닌 주소 — 중단: " + plain.baseUrl()});
  EXPECT_TRUE(plain.requests().isEmpty());
}

TEST_F(WinUpdateTest, ADigestMismatchStopsBeforeExtraction) {
  // Neither an empty digest nor a wrong one of the right length may pass; leaving the digest blank
  // does not switch the check off.
  for (const QString& expected : {QString(), QString(64, u'0')}) {
    LogTail tail;
    serve({{"build", 9}, {"sha256", expected.toStdString()}}, good);
    runUpdate(5);
    EXPECT_EQ(tail.starting("[winupdate]").value(1),
              "E [winupdate] sha256 불일치 — 중단 (받은 " + sha256(good) + " != " + expected + ")");
    expectNothingApplied();
  }
}

TEST_F(WinUpdateTest, AnArchiveWithoutTheProgramOnTopStopsBeforeAnyScript) {
  // The digest matches and the program is present, but one folder down, so only the check for it
  // at the top can stop this run.
  const QByteArray nested = makeZip({{"sub/", {}, ZipEntry::folder}, {"sub/pondlark.exe", "MZ"}});
  serve({{"build", 9}, {"sha256", sha256(nested).toStdString()}}, nested);
  runUpdate(5);
  EXPECT_EQ(log.starting("[winupdate]").value(1), "E [winupdate] 받은 것에 pondlark.exe 가 없음 — 중단");
  expectNothingApplied();
}

TEST_F(WinUpdateTest, EntriesThatCouldLeaveTheStageStopBeforeExtraction) {
  // The second path enters a folder before climbing out, so looking at the start of a name is not
  // enough. A colon can mean a drive or an NTFS stream. Windows takes CON for a device and drops a
  // trailing dot, so those files would not end up under the names listed.
  const struct {
    ZipEntry entry;
    QString reason;
  } cases[] = {
      {{"../x", "escaped"}, "path leaves the folder: ../x"},
      {{"data/../../y", "escaped"}, "path leaves the folder: data/../../y"},
      // The archive reader reads a backslash as the separator it is on Windows.
      {{"..\\w", "escaped"}, "path leaves the folder: ../w"},
      {{"/abs", "escaped"}, "absolute path: /abs"},
      {{"C:\\y", "escaped"}, "drive or stream name: C:/y"},
      {{"pondlark.exe:hidden", "escaped"}, "drive or stream name: pondlark.exe:hidden"},
      {{"link", {}, ZipEntry::symlink, "../outside"}, "link: link"},
      {{"data/CON", "device"}, "a name Windows reads otherwise: data/CON"},
      {{"data/x.", "dot"}, "a name Windows reads otherwise: data/x."},
  };
  for (const auto& c : cases) {
    LogTail tail;
    // The proper program comes first and the digest fits, leaving the added entry as the only
    // reason to stop.
    const QByteArray zip = makeZip({{"pondlark.exe", "MZ"}, c.entry});
    serve({{"build", 9}, {"sha256", sha256(zip).toStdString()}}, zip);
    runUpdate(5);
    const QString line = tail.starting("[winupdate]").value(1);
    EXPECT_EQ(line, "E [winupdate] 압축 안의 위험한 항목 — 중단: " + c.reason) << line.toStdString();
    EXPECT_FALSE(QFile::exists(root.path() + "/x"));
    EXPECT_FALSE(QFile::exists(root.path() + "/outside"));
    expectNothingApplied();
  }
}

TEST_F(WinUpdateTest, AnArchiveBeyondTheLimitsStopsAndLeavesNothing) {
  // Tiny limits make the edges cheap to reach. Both are inclusive and folders count as entries:
  // 600 + 400 bytes in three entries pass, while 600 + 401 or a fourth entry do not.
  WinUpdate small{fake.runtime, system, {.bytes = 1000, .entries = 3}};
  const struct {
    std::string name;
    QList<ZipEntry> entries;
    QString line;  // "" for an applied update
  } cases[] = {
      {"at the limits",
       {{"pondlark.exe", QByteArray(600, 'x')},
        {"data/", {}, ZipEntry::folder},
        {"data/a", QByteArray(400, 'y')}},
       ""},
      {"one entry more",
       {{"pondlark.exe", "MZ"}, {"a", "1"}, {"b", "2"}, {"c", "3"}},
       "E [winupdate] 압축이 너무 큼 — 중단: more than 3 entries"},
      {"one byte more",
       {{"pondlark.exe", QByteArray(600, 'x')}, {"a", QByteArray(401, 'y')}},
       "E [winupdate] 압축이 너무 큼 — 중단: more than 1000 bytes unpacked"},
  };
  for (const auto& c : cases) {
    LogTail tail;
    system.started.clear();
    system.exits.clear();
    const QByteArray zip = makeZip(c.entries);
    serve({{"build", 9}, {"sha256", sha256(zip).toStdString()}}, zip);
    runUpdateWith(small, 5);
    if (c.line.isEmpty()) {
      EXPECT_EQ(tail.starting("[winupdate]").value(1), "I [winupdate] 교체 시작 (build 9) → 재시작")
          << c.name;
      EXPECT_EQ(QFileInfo(work() + "/stage/data/a").size(), 400) << c.name;
      continue;
    }
    EXPECT_EQ(tail.starting("[winupdate]").value(1), c.line) << c.name;
    // The applied case ran before this and left its working folder, so an empty temporary folder
    // also shows that the next run cleared it.
    expectNothingApplied();
  }
}

// The zip with the named entries declaring 10 bytes, in their local and their central headers.
QByteArray underDeclared(QByteArray zip, const QSet<QByteArray>& names) {
  // A zip states each entry's size twice, in the local header before the data and in the central
  // directory at the end. Both are changed so that they agree.
  for (const QByteArray& signature : {QByteArray("PK\x03\x04"), QByteArray("PK\x01\x02")}) {
    const bool local = signature[2] == 3;
    // Offsets from the signature to the unpacked size, the name length and the name; the two
    // header kinds lay them out differently.
    const int sizeAt = local ? 22 : 24, nameLenAt = local ? 26 : 28, nameAt = local ? 30 : 46;
    for (qsizetype at = zip.indexOf(signature); at >= 0; at = zip.indexOf(signature, at + 4)) {
      const auto nameLen = qFromLittleEndian<quint16>(zip.constData() + at + nameLenAt);
      // Comparing the name spares the other entries and also passes over a signature that merely
      // turns up inside packed data.
      if (!names.contains(zip.mid(at + nameAt, nameLen))) continue;
      // A zero stays as it is: zip writers put it in the local header when the real size follows
      // the data.
      if (qFromLittleEndian<quint32>(zip.constData() + at + sizeAt) != 0)
        qToLittleEndian<quint32>(10, zip.data() + at + sizeAt);
    }
  }
  return zip;
}

// Adds up the sizes of the files in the folder and its subfolders, giving what extraction really
// wrote.
qint64 bytesUnder(const QString& folder) {
  qint64 n = 0;
  for (QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
    n += QFileInfo(it.next()).size();
  return n;
}

// The entry list may say less than what comes out; the bytes written are what counts, summed over every
// block of every entry. Zeros come out of the archive in blocks of up to 64 KiB: a limit of several blocks
// shows a count kept per block, a second entry that passes the limit only with the first's bytes a count
// kept per entry. (The archive reader refuses an entry that under-declares once it has unpacked it whole,
// and it unpacks up to 256 KiB at once: only an entry longer than that, and the one that passes the
// limit, under-declares.)
TEST(UpdateArchive, ExtractionCountsTheBytesThatComeOut) {
  struct Entry {
    qsizetype size;
    bool underDeclared;
  };
  // In the third case 100,000 + 280,000 passes 300,000 although neither entry does so alone. The
  // last case stays below the limit and guards against stopping too early.
  const struct {
    const char* what;
    qint64 limit;
    QList<Entry> entries;  // after the program
    bool tooBig;
  } cases[] = {
      {"a limit below one block", 50'000, {{1'000'000, true}}, true},
      {"a limit of several blocks", 300'000, {{1'000'000, true}}, true},
      {"the limit passed by a second entry", 300'000, {{100'000, false}, {280'000, true}}, true},
      {"two entries together under the limit", 300'000, {{100'000, false}, {100'000, false}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir dir;
    QList<ZipEntry> entries{{"pondlark.exe", "MZ"}};
    QSet<QByteArray> under;
    // Starts at 2 for the program's own bytes, "MZ".
    qint64 whole = 2;
    for (qsizetype i = 0; i < c.entries.size(); ++i) {
      const QString name = QStringLiteral("data%1").arg(i);
      entries.append({name, QByteArray(c.entries[i].size, '\0')});
      if (c.entries[i].underDeclared) under.insert(name.toUtf8());
      whole += c.entries[i].size;
    }
    const QString path = dir.path() + "/u.zip";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(underDeclared(makeZip(entries), under));
    file.close();
    const update_archive::Limits limits{.bytes = c.limit, .entries = 10};
    // The list check goes by declared sizes: the third case declares 2 + 100,000 + 10 bytes and
    // passes, so the stop has to come from extract.
    const auto listed = update_archive::entryProblem(path, limits);
    ASSERT_FALSE(listed) << "the list passes, yet: " << listed->detail.toStdString();

    const QString stage = dir.path() + "/stage";
    QDir().mkpath(stage);
    const auto problem = update_archive::extract(path, stage, limits);
    EXPECT_LE(bytesUnder(stage), c.limit) << "nothing past the limit reached the disk";
    if (!c.tooBig) {
      EXPECT_FALSE(problem) << problem->detail.toStdString();
      EXPECT_EQ(bytesUnder(stage), whole) << "every byte of every entry";
      continue;
    }
    ASSERT_TRUE(problem);
    // The kind matters because the archive reader has its own complaint about a wrong size, which
    // would be a different problem from passing the limit.
    EXPECT_EQ(problem->kind, update_archive::Problem::tooBig) << problem->detail.toStdString();
    EXPECT_EQ(problem->detail, QStringLiteral("more than %1 bytes unpacked").arg(c.limit));
  }
}

TEST_F(WinUpdateTest, EachRunClearsTheWorkingFoldersNoLiveRunHolds) {
  // The plupd prefix marks a folder as the updater's, so the one named other has to survive.
  const QString killed = system.temp + "/plupdKilled1", applied = system.temp + "/plupdApplied",
                dead = system.temp + "/plupdDeadOwner", live = system.temp + "/plupdLive01",
                other = system.temp + "/other";
  for (const QString& dir : {killed + "/stage/data", applied, dead, live, other})
    QDir().mkpath(dir);
  // Stands for a run that ended during its download: a partial archive and no lock file.
  QFile part(killed + "/update.zip");
  ASSERT_TRUE(part.open(QIODevice::WriteOnly));
  part.write(QByteArray(1000, 'z'));
  part.close();
  // A lock whose process is gone; and one this process holds, as a run in another process would.
  QFile deadLock(dead + "/run.lock");
  ASSERT_TRUE(deadLock.open(QIODevice::WriteOnly));
  // QLockFile stores the process id, the application name and the host name, one per line. The
  // host has to be this machine, since only then can a missing process show that the lock is
  // stale.
  deadLock.write("2147483646\nPondlark\n" + QSysInfo::machineHostName().toUtf8() + "\n");
  deadLock.close();
  QLockFile held(live + "/run.lock");
  ASSERT_TRUE(held.tryLock(0));

  // Build 1 is not newer than 5, so the clearing must happen even when there is nothing to
  // download.
  server.on("GET", kVersion, FakeResponse::json({{"build", 1}}));
  runUpdate(5);
  EXPECT_EQ(QDir(system.temp).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
            (QStringList{"other", "plupdLive01"}));
}

TEST_F(WinUpdateTest, ADamagedArchiveIsLoggedAsAFailedExtraction) {
  // The entry list reads, the data does not: a byte of the compressed file flipped.
  QByteArray program;
  for (int i = 0; i < 4000; ++i)
    program.append(char(i * 7 % 251));
  QByteArray damaged = makeZip({{"pondlark.exe", program}});
  // The packed data of the first entry follows a 30-byte fixed header, the name and the extra
  // field, whose lengths stand at 26 and 28. With the 12-letter program name it begins at 42 plus
  // the extra field.
  const int dataAt = 30 + qFromLittleEndian<quint16>(damaged.constData() + 26) +
                     qFromLittleEndian<quint16>(damaged.constData() + 28);
  damaged[dataAt + 20] = char(damaged[dataAt + 20] ^ 0x55);
  // The digest is taken after the damage, so the run passes that check and fails only while
  // unpacking.
  serve({{"build", 9}, {"sha256", sha256(damaged).toStdString()}}, damaged);
  runUpdate(5);
  EXPECT_TRUE(log.starting("[winupdate]")
                  .value(1)
                  .startsWith("E [winupdate] 압축 풀기 실패: cannot read the archive: "))
      << log.starting("[winupdate]").value(1).toStdString();
  expectNothingApplied();
}

TEST_F(WinUpdateTest, OneRunAtATimeAndTimeOutsOnTheInjectedClock) {
  FakeResponse silent;
  silent.hang = true;
  server.on("GET", kVersion, silent);
  auto first = capture(update.checkAndApply(server.baseUrl(), 5));
  // Waiting for the request makes sure the first run is really in progress before the second call
  // is made.
  ASSERT_TRUE(spinUntil([&] { return !server.requestsTo(kVersion).isEmpty(); }));
  auto second = capture(update.checkAndApply(server.baseUrl(), 5));
  EXPECT_TRUE(second.done()) << "a second call returns at once";
  EXPECT_TRUE(log.starting("[winupdate]").isEmpty()) << "and says nothing";

  // Time moves only by hand, so the limit is checked to the millisecond: one short of it the run
  // still waits, and at the limit it ends.
  fake.clock.advance(UpdateFetch::kReceiveTimeoutMs - 1);
  EXPECT_FALSE(first.done());
  fake.clock.advance(1);
  ASSERT_TRUE(first.wait());
  EXPECT_EQ(log.starting("[winupdate]"),
            QStringList{"E [winupdate] 실패(그대로 실행 유지): time-out: " + server.baseUrl() + kVersion});

  LogTail tail;
  server.on("GET", kVersion, FakeResponse::json({{"build", 1}}));
  // A run that timed out must also give up its claim to be the only one, or this call would return
  // without a log line.
  runUpdate(5);
  EXPECT_EQ(tail.starting("[winupdate]"), QStringList{"I [winupdate] 최신 (서버 build 1 ≤ 현재 5)"})
      << "the next run goes ahead";
}

TEST_F(WinUpdateTest, OnlyWindowsAppliesUpdates) {
  system.apply = false;
  runUpdate(5);
  EXPECT_EQ(log.starting("[winupdate]"), QStringList{"I [winupdate] 업데이트는 Windows 에서만 — 건너뜀"});
  // The platform check comes before any network use, so not even the version file is requested.
  EXPECT_TRUE(server.requests().isEmpty());
}

}  // namespace
