/*
 * Checks that saving a MessageLog through LogFileWriter yields the exact bytes expected, and that
 * a failed save leaves its folder as it was. Before Qt starts, main tries to give the process its
 * own mount namespace and records the outcome in two globals, which the failure test reads to
 * decide whether it can mount. QTest then runs the slots: each fills a log, and most call save(),
 * which starts the writer and runs the event loop until it finishes or time runs out. The file is
 * then read back and compared with bytes built independently of the writer.
 */
#include "log/log_file_writer.h"
#include "log/message_log.h"
#include "support/units.h"
#include "text/utf8_stream.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace pelorin;

namespace {

// Whether this process has a mount namespace of its own, in which the tests mount file systems
// that fail for real (a read-only one, a full one), also for root; else why not.
bool privateMounts = false;
QString noPrivateMounts;

// Opens without O_CREAT, so a missing file is a failure and not a new file. The text goes out in a
// single write, as the kernel's id map files require, and a short write counts as failure. The
// descriptor is closed even when the write failed.
bool writeFile(const char *path, const QByteArray &text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.constData(), std::size_t(text.size())) == text.size();
    return ::close(fd) == 0 && ok;
}

// Before any thread starts: a user namespace is refused to a process with threads.
void enterPrivateMountNamespace()
{
    // Read before unshare: in a new user namespace without a map, both calls would return the
    // overflow id instead of the real one.
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    // Root may create a mount namespace directly. Any other user needs a user namespace along with
    // it, which grants the right to mount inside.
    if (uid == 0) {
        if (::unshare(CLONE_NEWNS) != 0) {
            noPrivateMounts = QStringLiteral("unshare(CLONE_NEWNS): ") + qt_error_string(errno);
            return;
        }
    } else {
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            noPrivateMounts = QStringLiteral("unshare(CLONE_NEWUSER | CLONE_NEWNS): ")
                              + qt_error_string(errno);
            return;
        }
        // Without privileges, the kernel accepts a gid_map only after setgroups is denied, so this
        // comes first. Its result is not checked here; if the denial was needed and failed, the
        // gid_map write below fails and is reported.
        writeFile("/proc/self/setgroups", "deny");
        // One line of inside id, outside id and count: for user 1000 it reads "0 1000 1", so that
        // user appears as root inside and no other id is mapped.
        if (!writeFile("/proc/self/uid_map",
                       QByteArray::number(0) + ' ' + QByteArray::number(uid) + " 1")
            || !writeFile("/proc/self/gid_map",
                          QByteArray::number(0) + ' ' + QByteArray::number(gid) + " 1")) {
            noPrivateMounts = QStringLiteral("the user namespace's id maps: ")
                              + qt_error_string(errno);
            return;
        }
    }
    // Mounts made here stay here.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        noPrivateMounts = QStringLiteral("making / private: ") + qt_error_string(errno);
        return;
    }
    // Set only once every step has succeeded; each earlier return leaves it false with the reason
    // in noPrivateMounts.
    privateMounts = true;
}

// A file that cannot be opened gives a marker text, not an empty array. Otherwise a missing file
// would pass for the empty file that an empty log must produce.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<cannot read>");
    return file.readAll();
}

// The mask drops the file type and keeps the permission, set-id and sticky bits. A failed stat
// gives 0, which matches none of the modes the tests expect.
mode_t modeOf(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// An append: 'S' status, 'E' error, 's' sent, 'r' received.
struct Op
{
    char what;
    QString text;
};

// 'E' hands over one ready text, while 's' and 'r' pass prefix and data as two pieces with a kind.
// Any other letter counts as received.
void apply(MessageLog &log, const Op &op)
{
    switch (op.what) {
    case 'S': log.AppendStatus(op.text); break;
    case 'E': log.AppendEntry(op.text); break;
    case 's': log.AppendEntry(QStringLiteral("me: "), op.text, EntryKind::Sent); break;
    default: log.AppendEntry(QStringLiteral("peer: "), op.text, EntryKind::Received); break;
    }
}

// Saves and waits; the writer's outcome.
bool save(LogFileWriter &writer, const MessageLog &log, const QString &path)
{
    // The spy is connected before the start, so the signal cannot slip by before the wait begins.
    QSignalSpy finished(&writer, &LogFileWriter::finished);
    if (!writer.start(log, path))
        return false;
    // A timeout returns false just like a failed save or a refused start, so a test that expects
    // failure must also look at the writer's error.
    if (!finished.wait(60000))
        return false;
    return finished.at(0).at(0).toBool();
}

} // namespace

// Lets QTest carry the vector in a data column. It has to stand at global scope and before the
// first addColumn or QFETCH of this type.
Q_DECLARE_METATYPE(std::vector<Op>)

// The log saved to a file: the bytes that came and went, what the log held when the save began,
// a file replaced only once complete, and failures that leave nothing behind.
class tst_LogFileWriter final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void theFileHoldsTheBytesThatCameAndWent_data();
    void theFileHoldsTheBytesThatCameAndWent();
    void aLogThatGaveWayAtItsStartIsSavedAsItShows();
    void aLogOfManyChunksIsSavedWhole();
    void arrivalsGoOnWhileTheSnapshotIsSaved();
    void newFilesAreTheUsersAloneAndReplacedFilesKeepTheirMode();
    void failuresLeaveNoFileAndSayWhy_data();
    void failuresLeaveNoFileAndSayWhy();

private:
    // Shared by the tests that don't inspect the folder's contents; removed with the test object.
    QTemporaryDir m_dir;
};

void tst_LogFileWriter::initTestCase()
{
    // The mask set below is a known one: a file created with 0666 would end up as 0644, so the
    // 0600 expected of new files cannot come from the mask.
    QVERIFY(m_dir.isValid());
    ::umask(022);
}

void tst_LogFileWriter::theFileHoldsTheBytesThatCameAndWent_data()
{
    QTest::addColumn<std::vector<Op>>("ops");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("statuses as UTF-8, CR LF between entries")
        << std::vector<Op>{{'S', "Connection Status: Connecting..."},
                           {'S', "Connection Status: Socket Connected!"}}
        << QByteArray("Connection Status: Connecting...\r\nConnection Status: Socket Connected!");
    // Only a status on an empty log goes without the leading CR LF; an entry has it even when it
    // comes first.
    QTest::newRow("an entry first begins with CR LF")
        << std::vector<Op>{{'E', "Connection Status: [Error 10061] Connection refused!"}}
        << QByteArray("\r\nConnection Status: [Error 10061] Connection refused!");
    // U+DC80 to U+DCFF stand for single raw bytes: 0xDC80 is written as 80 and 0xDCC3 as a bare
    // c3. The expected literal is split after \x80 because the following 'a' would otherwise be
    // read as another hex digit.
    QTest::newRow("kept bytes as themselves")
        << std::vector<Op>{{'r', units({0xDC80, u'a', 0xDCFF, 0xDCC3})}}
        << QByteArray("\r\npeer: \x80"
                      "a\xff\xc3");
    // The length is given because the text would otherwise end at its first NUL: 2 for CR LF, 6
    // for the prefix and 3 for the data make 11.
    QTest::newRow("NUL") << std::vector<Op>{{'r', units({0, u'x', 0})}}
                         << QByteArray("\r\npeer: \0x\0", 11);
    QTest::newRow("CR LF, CR and LF in data")
        << std::vector<Op>{{'r', "a\r\nb\rc\nd"}, {'s', "e\r\n"}}
        << QByteArray("\r\npeer: a\r\nb\rc\nd\r\nme: e\r\n");
    // The last character is a surrogate pair in the QString and must become one four-byte
    // sequence, not two encoded halves.
    QTest::newRow("characters as their UTF-8")
        << std::vector<Op>{{'S', "h\u00e9te"}, {'r', "\u00e9\u20ac\U0001F600"}}
        << QByteArray("h\xc3\xa9te\r\npeer: \xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80");
    QTest::newRow("an empty log is an empty file") << std::vector<Op>{} << QByteArray();
}

void tst_LogFileWriter::theFileHoldsTheBytesThatCameAndWent()
{
    QFETCH(std::vector<Op>, ops);
    QFETCH(QByteArray, bytes);
    MessageLog log;
    for (const Op &op : ops)
        apply(log, op);
    LogFileWriter writer;
    QSignalSpy progress(&writer, &LogFileWriter::progress);
    // Every row uses the same name, so each row after the first replaces the file of the row
    // before.
    const QString path = m_dir.filePath(QStringLiteral("saved.log"));
    QVERIFY(save(writer, log, path));
    QCOMPARE(readAll(path), bytes);
    QVERIFY(!progress.isEmpty());
    QCOMPARE(progress.last().at(0).toLongLong(), bytes.size());
    QCOMPARE(progress.last().at(1).toLongLong(), bytes.size());
}

void tst_LogFileWriter::aLogThatGaveWayAtItsStartIsSavedAsItShows()
{
    MessageLog log(2000);
    QString reference;
    for (int i = 0; i < 100; ++i) {
        // The line feed inside the data splits each entry over two lines, so the kept text may
        // begin in the middle of an entry.
        const QString data = units({0xDC90, char16_t(u'0' + i % 10), 0, u'\r', u'\n', 0xE9});
        log.AppendEntry(QStringLiteral("peer: "), data);
        reference += QStringLiteral("\r\npeer: ") + data;
    }
    QVERIFY(log.droppedChars() > 0);
    // size() counts the kept characters without the notice about dropped ones, so the tail of that
    // length is what the log still holds.
    const QString held = reference.right(log.size());
    const QByteArray expected = log.droppedLine().toUtf8() + "\r\n" + Utf8Stream::encode(held);
    // The expected text borrows the notice from the log itself, so its count is checked here on
    // its own.
    QVERIFY(
        expected.startsWith("[" + QByteArray::number(log.droppedChars()) + " older characters"));
    LogFileWriter writer;
    const QString path = m_dir.filePath(QStringLiteral("gave-way.log"));
    QVERIFY(save(writer, log, path));
    QCOMPARE(readAll(path), expected);
}

void tst_LogFileWriter::aLogOfManyChunksIsSavedWhole()
{
    // Narrow and wide chunks, a surrogate pair cut by a chunk's end, kept bytes throughout.
    QRandomGenerator random(3);
    MessageLog log;
    QString reference;
    const char16_t some[] = {u'a', u'\n', 0xE9, 0xDC80, 0xDCFF, 0x20AC, 0xD83D, 0xDE00, 0};
    for (int i = 0; i < 5; ++i) {
        // The characters start uninitialized; the loop below must set every one of them. Even
        // entries stay within a to z, odd ones draw from the mixed table.
        QString data(MessageLog::ChunkSize - 7, Qt::Uninitialized);
        for (qsizetype j = 0; j < data.size(); ++j)
            data[j] = QChar(i % 2 == 0 ? char16_t(u'a' + j % 26) : some[random.bounded(9)]);
        if (i == 1) {
            data[data.size() - 1] = QChar(0xD83D); // the chunk ends between the two
            data += QChar(0xDE00);
        }
        log.AppendEntry(QStringLiteral("peer: "), data);
        reference += QStringLiteral("\r\npeer: ") + data;
    }
    // Settles first that the log itself is right, so a mismatch in the file points to the saving.
    QCOMPARE(log.text(), reference);
    LogFileWriter writer;
    const QString path = m_dir.filePath(QStringLiteral("large.log"));
    QVERIFY(save(writer, log, path));
    QVERIFY(readAll(path) == Utf8Stream::encode(reference));
}

void tst_LogFileWriter::arrivalsGoOnWhileTheSnapshotIsSaved()
{
    // The save holds what the log had; appends meanwhile push the log past its budget, so that
    // every chunk the save holds gives way while it is written, and then the log is cleared.
    const qsizetype budget = 6 * MessageLog::ChunkSize;
    MessageLog log(budget);
    // Five halves make about 2.5 chunks against a budget of 6, so nothing has been dropped yet and
    // text() is purely what was appended.
    for (int i = 0; i < 5; ++i)
        log.AppendEntry(QStringLiteral("peer: "),
                        QString(MessageLog::ChunkSize / 2, QChar(u'a' + i)));
    const QByteArray snapshot = Utf8Stream::encode(log.text());
    LogFileWriter writer;
    QSignalSpy finished(&writer, &LogFileWriter::finished);
    const QString path = m_dir.filePath(QStringLiteral("snapshot.log"));
    QVERIFY(writer.start(log, path));
    QVERIFY(writer.isBusy());
    // The refused call must also leave the running save alone, which the outcome and the file's
    // bytes show below.
    QVERIFY(!writer.start(log, path)); // one save at a time
    for (int i = 0; i < 16; ++i)
        log.AppendEntry(QStringLiteral("peer: "), QString(MessageLog::ChunkSize, u'z'));
    // The snapshot is plain ASCII, so its bytes equal its characters. Some 18.5 chunks have gone
    // through a log that holds at most 6, so more was dropped than the snapshot's 2.5 and none of
    // it remains in the log.
    QVERIFY(log.droppedChars() > qsizetype(snapshot.size()));
    // Clear as well: the snapshot's storage stays the save's.
    log.clear();
    log.AppendStatus(QStringLiteral("Connection Status: Listening..."));
    QVERIFY(finished.wait(60000));
    QVERIFY(finished.at(0).at(0).toBool());
    QVERIFY(readAll(path) == snapshot);
    QVERIFY(!writer.isBusy());
    // The storage the save held is the log's to reuse again, within its budget.
    for (int i = 0; i < 8; ++i)
        log.AppendEntry(QStringLiteral("peer: "), QString(MessageLog::ChunkSize, u'y'));
    QVERIFY(log.memoryUsed() <= budget);
}

void tst_LogFileWriter::newFilesAreTheUsersAloneAndReplacedFilesKeepTheirMode()
{
    MessageLog log;
    log.AppendStatus(QStringLiteral("Connection Status: Listening..."));
    // A folder of its own, because the listing at the end must account for every name in it.
    QTemporaryDir dir;
    LogFileWriter writer;
    const QString fresh = dir.filePath(QStringLiteral("new.log"));
    QVERIFY(save(writer, log, fresh));
    QCOMPARE(modeOf(fresh), mode_t(0600));

    for (const mode_t mode : {mode_t(0644), mode_t(0640), mode_t(0604)}) {
        const QString old = dir.filePath(QStringLiteral("old-%1.log").arg(mode, 0, 8));
        QFile file(old);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // 37 bytes against the log's 31: overwriting in place without truncating would leave 6 old
        // bytes at the end.
        file.write("an older and longer text than the log");
        file.close();
        // Set explicitly, since the mode a file is created with depends on the umask and would not
        // give 0640 or 0604.
        QVERIFY(::chmod(QFile::encodeName(old).constData(), mode) == 0);
        QVERIFY(save(writer, log, old));
        QCOMPARE(readAll(old), QByteArray("Connection Status: Listening..."));
        QCOMPARE(modeOf(old), mode);
    }
    // A link is followed: the file it names is replaced, the link stays.
    const QString link = dir.filePath(QStringLiteral("link.log"));
    QVERIFY(QFile::link(fresh, link));
    // Changes the log, so that the text read through the real name shows whether this save reached
    // it.
    log.AppendStatus(QStringLiteral("again"));
    QVERIFY(save(writer, log, link));
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(readAll(fresh), QByteArray("Connection Status: Listening...\r\nagain"));
    // Nothing else was left in the folder.
    QStringList names = QDir(dir.path())
                            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                       | QDir::NoDotAndDotDot);
    // Directory order is not relied upon. Hidden entries are listed too, so a leftover temporary
    // file with a dot name would show up.
    names.sort();
    QCOMPARE(names,
             (QStringList{"link.log", "new.log", "old-604.log", "old-640.log", "old-644.log"}));
}

void tst_LogFileWriter::failuresLeaveNoFileAndSayWhy_data()
{
    QTest::addColumn<QString>("where"); // "folder", "read-only" or "full"
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("existing"); // a file of that name was there before
    // The one row that needs no mount, so it runs even where the others are skipped.
    QTest::newRow("a target that is a folder") << "folder" << EISDIR << false;
    QTest::newRow("a read-only mount") << "read-only" << EROFS << false;
    QTest::newRow("a read-only mount, a file there") << "read-only" << EROFS << true;
    QTest::newRow("a full disk") << "full" << ENOSPC << false;
    QTest::newRow("a full disk, a file there") << "full" << ENOSPC << true;
}

void tst_LogFileWriter::failuresLeaveNoFileAndSayWhy()
{
    QFETCH(QString, where);
    QFETCH(int, error);
    QFETCH(bool, existing);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray mountPoint = QFile::encodeName(dir.path());
    QString path = dir.filePath(QStringLiteral("saved.log"));
    const QByteArray before = "what was there before";
    if (where == QLatin1String("folder")) {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("saved.log")));
    } else {
        if (!privateMounts)
            QSKIP(qPrintable(
                QStringLiteral("No mount namespace of our own (%1)").arg(noPrivateMounts)));
        // 64 KiB of tmpfs, read-only from the start or once the older file is in it.
        QVERIFY2(::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=64k,mode=0755") == 0,
                 std::strerror(errno));
        // The older file has to be written after the mount, which would otherwise hide it, and
        // before the remount, which would refuse it.
        if (existing) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(before);
            file.close();
        }
        if (where == QLatin1String("read-only")) {
            QVERIFY2(
                ::mount(nullptr, mountPoint.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr)
                    == 0,
                std::strerror(errno));
        }
    }
    // Taken once the scene is set; the same listing after the save proves that no partial or
    // temporary file stayed behind.
    const QStringList namesBefore =
        QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    // More than the file system holds.
    MessageLog log;
    // 100 entries of 1008 bytes make 100,800, well over the 65,536 of the tmpfs.
    for (int i = 0; i < 100; ++i)
        log.AppendEntry(QStringLiteral("peer: "), QString(1000, QChar(u'a' + i % 26)));
    LogFileWriter writer;
    const bool saved = save(writer, log, path);
    QVERIFY(!saved);
    // Tells the intended failure from a timeout or a refused start, for which save() returns false
    // as well.
    QCOMPARE(writer.errorNumber(), error);
    QVERIFY2(writer.errorString().contains(path), qPrintable(writer.errorString()));
    QVERIFY2(writer.errorString().contains(QString::fromLocal8Bit(std::strerror(error))),
             qPrintable(writer.errorString()));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             namesBefore);
    // Must be read before the unmount below, as the contents of the tmpfs go with it.
    if (existing)
        QCOMPARE(readAll(path), before);
    // A mount point cannot be removed, so it is released before the QTemporaryDir deletes its
    // folder.
    if (where != QLatin1String("folder"))
        QVERIFY2(::umount(mountPoint.constData()) == 0, std::strerror(errno));
}

int main(int argc, char *argv[])
{
    // The outcome does not stop the run: without a namespace only the rows that mount are skipped.
    enterPrivateMountNamespace();
    QCoreApplication app(argc, argv);
    tst_LogFileWriter test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_log_file_writer.moc"
