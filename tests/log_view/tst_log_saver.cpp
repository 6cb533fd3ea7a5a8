#include "log/message_log.h"
#include "log_view/log_saver.h"
#include "support/log_view_fixture.h"
#include "text/utf8_stream.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

using namespace pelorin;

namespace {

// The dialog's Save button, clicked.
void accept(QFileDialog *dialog)
{
    auto *buttons = dialog->findChild<QDialogButtonBox *>();
    QVERIFY(buttons);
    QAbstractButton *save = buttons->button(QDialogButtonBox::Save);
    QVERIFY(save && save->isEnabled());
    save->click();
}

// The view with its saver set to Qt's own file dialog, which a test can drive, and the home
// folder a temporary one.
struct Fixture : LogViewFixture
{
    explicit Fixture(qsizetype budget = MessageLog::DefaultBudget)
        : LogViewFixture(budget)
        , oldHome(qgetenv("HOME"))
    {
        qputenv("HOME", home.path().toLocal8Bit());
        saver().setDialogOptions(QFileDialog::DontUseNativeDialog);
    }
    ~Fixture() { qputenv("HOME", oldHome); }

    LogSaver &saver() { return *view.saver(); }

    // Save Log... with the file chosen in the dialog, as a user does.
    QFileDialog *openDialog()
    {
        view.saveAction()->trigger();
        return saver().fileDialog();
    }

    // Chooses `path` in the open dialog and waits for the save to end.
    bool saveThroughTheDialog(const QString &path)
    {
        QFileDialog *dialog = openDialog();
        if (!dialog)
            return false;
        QSignalSpy finished(&saver(), &LogSaver::finished);
        dialog->selectFile(path);
        accept(dialog);
        return finished.wait(10000) && finished.first().first().toBool();
    }

    QTemporaryDir home;
    QByteArray oldHome;
};

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<no file>");
}

// Bytes as a peer sends them, in the log's kept-byte form.
QString received(const QByteArray &bytes)
{
    Utf8Stream stream;
    QString text = stream.decode(bytes);
    return text + stream.finish();
}

} // namespace

class tst_LogSaver : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theProposedNameIsTheTimeOfTheSave_data();
    void theProposedNameIsTheTimeOfTheSave();
    void saveLogAsksForAFileInTheHomeFolderWithoutWaiting();
    void theMenuOffersSaveAndClearWithTheirKeys();
    void theFileHoldsTheBytesThatCameAndWent_data();
    void theFileHoldsTheBytesThatCameAndWent();
    void whatArrivesDuringASaveIsLoggedNotSaved();
    void aClearDuringASaveLeavesTheSaveWhole();
    void anExistingFileIsReplacedOnlyAfterTheQuestion_data();
    void anExistingFileIsReplacedOnlyAfterTheQuestion();
    void aFailureNamesTheFileAndTheReasonAndLeavesNoFile_data();
    void aFailureNamesTheFileAndTheReasonAndLeavesNoFile();
    void aShortSaveShowsNoProgress();
    void aLongSaveShowsItsProgressAndCanBeCancelled();
};

void tst_LogSaver::theProposedNameIsTheTimeOfTheSave_data()
{
    QTest::addColumn<QDateTime>("at");
    QTest::addColumn<QString>("name");
    QTest::newRow("afternoon") << QDateTime(QDate(2027, 1, 2), QTime(14, 3, 12))
                               << QStringLiteral("pelorin-2027-01-02-140312.log");
    QTest::newRow("just after midnight") << QDateTime(QDate(2026, 12, 31), QTime(0, 0, 5))
                                         << QStringLiteral("pelorin-2026-12-31-000005.log");
    QTest::newRow("the last second of the day") << QDateTime(QDate(2027, 10, 9), QTime(23, 59, 59))
                                                << QStringLiteral("pelorin-2027-10-09-235959.log");
}

void tst_LogSaver::theProposedNameIsTheTimeOfTheSave()
{
    QFETCH(QDateTime, at);
    QFETCH(QString, name);
    QCOMPARE(LogSaver::proposedName(at), name);
}

void tst_LogSaver::saveLogAsksForAFileInTheHomeFolderWithoutWaiting()
{
    Fixture f;
    QVERIFY(f.show());
    const QDateTime before = QDateTime::currentDateTime();
    QFileDialog *dialog = f.openDialog(); // returns: no loop of its own runs meanwhile
    const QDateTime after = QDateTime::currentDateTime();
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->windowModality(), Qt::WindowModal);
    QCOMPARE(dialog->parentWidget(), f.view.window());
    QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
    QVERIFY(!dialog->testOption(QFileDialog::DontConfirmOverwrite));
    QCOMPARE(QDir(dialog->directory()).canonicalPath(), QDir(f.home.path()).canonicalPath());
    const QStringList chosen = dialog->selectedFiles();
    QCOMPARE(chosen.size(), 1);
    const QString name = QFileInfo(chosen.first()).fileName();
    QVERIFY2(name == LogSaver::proposedName(before) || name == LogSaver::proposedName(after),
             qPrintable(name));

    // Asked again while it is open, the same dialog.
    QCOMPARE(f.openDialog(), dialog);
    dialog->reject();
    QTRY_VERIFY(!f.saver().fileDialog());
    QVERIFY(QDir(f.home.path()).isEmpty());
}

void tst_LogSaver::theMenuOffersSaveAndClearWithTheirKeys()
{
    Fixture f;
    std::unique_ptr<QMenu> menu(f.view.createContextMenu(nullptr));
    QAction *saveItem = nullptr;
    QAction *clearItem = nullptr;
    for (QAction *a : menu->actions()) {
        if (a->objectName() == QStringLiteral("saveLog"))
            saveItem = a;
        if (a->objectName() == QStringLiteral("clearLog"))
            clearItem = a;
    }
    QVERIFY(saveItem && clearItem);
    QCOMPARE(saveItem->text(), QStringLiteral("&Save Log..."));
    QCOMPARE(saveItem->shortcut(), QKeySequence(QStringLiteral("Ctrl+S")));
    QCOMPARE(saveItem->shortcutContext(), Qt::WindowShortcut);
    QCOMPARE(clearItem->text(), QStringLiteral("C&lear Log"));
    QCOMPARE(clearItem->shortcut(), QKeySequence(QStringLiteral("Ctrl+L")));
    QCOMPARE(clearItem->shortcutContext(), Qt::WindowShortcut);
    QVERIFY(saveItem->isEnabled());
}

void tst_LogSaver::theFileHoldsTheBytesThatCameAndWent_data()
{
    QTest::addColumn<qsizetype>("budget");
    QTest::addColumn<QByteArray>("peer");
    QTest::addColumn<bool>("dropped"); // the log gave way at its start

    QByteArray every;
    for (int b = 0; b < 256; ++b)
        every += char(b);
    QTest::newRow("every byte value, 80..FF and NUL kept")
        << MessageLog::DefaultBudget << every << false;
    QTest::newRow("NUL alone") << MessageLog::DefaultBudget << QByteArray(1, '\0') << false;
    QTest::newRow("CR LF in the data")
        << MessageLog::DefaultBudget << QByteArray("HTTP/1.0 200 OK\r\n\r\nbody\r\n") << false;
    QTest::newRow("multibyte characters and a cut one")
        << MessageLog::DefaultBudget << QByteArray("\xc3\xa9\xe2\x9c\x93 \xf0\x9f\x98\x80 \xe2\x9c")
        << false;
    QTest::newRow("a log that gave way at its start")
        << qsizetype(4000) << QByteArray("line of data\r\n").repeated(400) << true;
}

void tst_LogSaver::theFileHoldsTheBytesThatCameAndWent()
{
    QFETCH(qsizetype, budget);
    QFETCH(QByteArray, peer);
    QFETCH(bool, dropped);
    Fixture f(budget);
    QVERIFY(f.show());
    f.log.AppendStatus(QStringLiteral("Connection Status: Connected"));
    f.log.AppendEntry(QStringLiteral("peer: "), received(peer), EntryKind::Received);
    f.log.AppendEntry(QStringLiteral("vm: "), QStringLiteral("GET / \u00e9\r\n"), EntryKind::Sent);
    QCOMPARE(f.log.droppedChars() > 0, dropped);
    const QString textBefore = f.log.text();
    const qsizetype entriesBefore = f.log.endEntry();

    QByteArray expected;
    if (dropped)
        expected = f.log.droppedLine().toUtf8() + "\r\n"
                   + Utf8Stream::encode(
                       f.log.textRange(f.log.beginPosition(), f.log.endPosition()));
    else
        expected = "Connection Status: Connected\r\npeer: " + peer + "\r\nvm: GET / \xc3\xa9\r\n";

    const QString path = f.home.filePath(QStringLiteral("saved.log"));
    QVERIFY(f.saveThroughTheDialog(path));
    QCOMPARE(contents(path), expected);
    struct stat st = {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0600));
    // The log as it was: no entry of its own for the save.
    QCOMPARE(f.log.text(), textBefore);
    QCOMPARE(f.log.endEntry(), entriesBefore);
    QVERIFY(!f.saver().messageBox());
    QCOMPARE(QDir(f.home.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

void tst_LogSaver::whatArrivesDuringASaveIsLoggedNotSaved()
{
    Fixture f;
    QVERIFY(f.show());
    const QString chunk = QString(1024 * 1024, u'x');
    for (int i = 0; i < 32; ++i)
        f.log.AppendEntry(QStringLiteral("peer: "), chunk, EntryKind::Received);
    const qsizetype savedSize = f.log.size();
    QFileDialog *dialog = f.openDialog();
    QVERIFY(dialog);
    QSignalSpy finished(&f.saver(), &LogSaver::finished);
    const QString path = f.home.filePath(QStringLiteral("big.log"));
    dialog->selectFile(path);
    accept(dialog);
    QTRY_VERIFY(f.saver().isBusy() || !finished.isEmpty());
    // The window takes arrivals while the file is written.
    f.log.AppendEntry(QStringLiteral("peer: "), QStringLiteral("later"), EntryKind::Received);
    QVERIFY(finished.wait(20000));
    QVERIFY(finished.first().first().toBool());
    QCOMPARE(QFileInfo(path).size(), savedSize);
    QVERIFY(f.log.text().endsWith(QStringLiteral("\r\npeer: later")));
    QVERIFY(!contents(path).endsWith("later"));
}

void tst_LogSaver::aClearDuringASaveLeavesTheSaveWhole()
{
    Fixture f;
    QVERIFY(f.show());
    const QString chunk = QString(1024 * 1024, u'z');
    for (int i = 0; i < 16; ++i)
        f.log.AppendEntry(QStringLiteral("peer: "), chunk, EntryKind::Received);
    const QByteArray expected = Utf8Stream::encode(f.log.text());
    QSignalSpy finished(&f.saver(), &LogSaver::finished);
    const QString path = f.home.filePath(QStringLiteral("cleared.log"));
    f.saver().saveTo(path);
    f.view.clearAction()->trigger(); // the save holds what it saves
    f.log.AppendStatus(QStringLiteral("Connection Status: Listening..."));
    QVERIFY(finished.wait(10000));
    QVERIFY(finished.first().first().toBool());
    QCOMPARE(contents(path), expected);
    QCOMPARE(f.log.text(), QStringLiteral("Connection Status: Listening..."));
}

void tst_LogSaver::anExistingFileIsReplacedOnlyAfterTheQuestion_data()
{
    QTest::addColumn<bool>("replace");
    QTest::newRow("replaced after Yes") << true;
    QTest::newRow("kept after No") << false;
}

void tst_LogSaver::anExistingFileIsReplacedOnlyAfterTheQuestion()
{
    QFETCH(bool, replace);
    Fixture f;
    QVERIFY(f.show());
    f.log.AppendStatus(QStringLiteral("Connection Status: Connected"));
    const QString path = f.home.filePath(QStringLiteral("old.log"));
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("what was there");
    }
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));

    QFileDialog *dialog = f.openDialog();
    QVERIFY(dialog);
    QSignalSpy selected(dialog, &QFileDialog::fileSelected);
    QSignalSpy finished(&f.saver(), &LogSaver::finished);
    bool asked = false;
    // The dialog's own question runs while accept() is under way: answered from a timer.
    QTimer::singleShot(0, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        asked = true;
        box->button(replace ? QMessageBox::Yes : QMessageBox::No)->click();
    });
    dialog->selectFile(path);
    accept(dialog);
    QVERIFY(asked);
    if (replace) {
        QVERIFY(finished.wait(10000));
        QCOMPARE(contents(path), QByteArray("Connection Status: Connected"));
        QCOMPARE(QFileInfo(path).permissions() & 0x0777,
                 QFile::ReadUser | QFile::WriteUser | QFile::ReadGroup);
    } else {
        QTest::qWait(50);
        QVERIFY(selected.isEmpty());
        QVERIFY(finished.isEmpty());
        QCOMPARE(contents(path), QByteArray("what was there"));
        QVERIFY(dialog->isVisible()); // the user can choose another name
        dialog->reject();
    }
}

void tst_LogSaver::aFailureNamesTheFileAndTheReasonAndLeavesNoFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("error");
    QTest::newRow("a name that is a folder") << QStringLiteral("folder") << EISDIR;
    QTest::newRow("a folder that does not exist") << QStringLiteral("missing/x.log") << ENOENT;
}

void tst_LogSaver::aFailureNamesTheFileAndTheReasonAndLeavesNoFile()
{
    QFETCH(QString, name);
    QFETCH(int, error);
    Fixture f;
    QVERIFY(f.show());
    QVERIFY(QDir(f.home.path()).mkdir(QStringLiteral("folder")));
    f.log.AppendStatus(QStringLiteral("Connection Status: Connected"));
    f.log.AppendEntry(QStringLiteral("peer: "), QStringLiteral("abc"), EntryKind::Received);
    const QString textBefore = f.log.text();
    const QString path = f.home.filePath(name);

    QFileDialog *dialog = f.openDialog();
    QVERIFY(dialog);
    QSignalSpy finished(&f.saver(), &LogSaver::finished);
    // What the dialog hands on: Qt's own dialog opens a folder rather than choose it, and other
    // dialogs may not.
    Q_EMIT dialog->fileSelected(path);
    dialog->close();
    QTRY_VERIFY(f.saver().messageBox());
    QMessageBox *box = f.saver().messageBox();
    QVERIFY(box->isVisible());
    QCOMPARE(box->windowModality(), Qt::WindowModal);
    QCOMPARE(box->icon(), QMessageBox::Warning);
    QVERIFY2(box->text().contains(path), qPrintable(box->text()));
    QVERIFY2(box->text().contains(QString::fromLocal8Bit(std::strerror(error))),
             qPrintable(box->text()));
    QCOMPARE(finished.size(), 1);
    QVERIFY(!finished.first().first().toBool());
    // No file, no temporary one; the log as it was.
    QCOMPARE(QDir(f.home.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("folder")});
    QVERIFY(QDir(f.home.filePath(QStringLiteral("folder"))).isEmpty());
    QCOMPARE(f.log.text(), textBefore);
    box->button(QMessageBox::Ok)->click();
    QTRY_VERIFY(!f.saver().messageBox());
}

void tst_LogSaver::aShortSaveShowsNoProgress()
{
    Fixture f;
    QVERIFY(f.show());
    f.log.AppendStatus(QStringLiteral("Connection Status: Connected"));
    QSignalSpy finished(&f.saver(), &LogSaver::finished);
    f.saver().saveTo(f.home.filePath(QStringLiteral("short.log")));
    QVERIFY(finished.wait(LogSaver::ProgressDelay / 2));
    QVERIFY(!f.saver().progressDialog());
    QTest::qWait(LogSaver::ProgressDelay + 50); // nor later
    QVERIFY(!f.saver().progressDialog());
}

void tst_LogSaver::aLongSaveShowsItsProgressAndCanBeCancelled()
{
    Fixture f;
    QVERIFY(f.show());
    // Large enough to be under way still when its progress shows, on the next turn of the loop.
    const QString chunk = received(QByteArray(1024 * 1024, '\xff'));
    for (int i = 0; i < 192; ++i)
        f.log.AppendEntry(QStringLiteral("peer: "), chunk, EntryKind::Received);
    const QString path = f.home.filePath(QStringLiteral("long.log"));
    QSignalSpy busy(&f.saver(), &LogSaver::busyChanged);
    QSignalSpy finished(&f.saver(), &LogSaver::finished);
    f.saver().setProgressDelay(0);
    f.saver().saveTo(path);
    QVERIFY(f.saver().isBusy());
    QVERIFY(!f.view.saveAction()->isEnabled()); // one save at a time
    QVERIFY(!f.saver().progressDialog());       // shown by the event loop, not from here
    while (!f.saver().progressDialog() && finished.isEmpty())
        QCoreApplication::processEvents();
    QVERIFY2(finished.isEmpty(), "the save ended before its progress showed");
    QProgressDialog *progress = f.saver().progressDialog();
    QVERIFY(progress->isVisible());
    QCOMPARE(progress->windowModality(), Qt::WindowModal);
    QVERIFY(progress->labelText().contains(QStringLiteral("long.log")));
    auto *cancel = progress->findChild<QPushButton *>();
    QVERIFY(cancel);
    cancel->click();
    QVERIFY(finished.wait(10000));
    QVERIFY(!finished.first().first().toBool());
    QVERIFY(!f.saver().messageBox()); // a cancel is no failure to tell
    QTRY_VERIFY(!f.saver().progressDialog());
    QVERIFY(f.view.saveAction()->isEnabled());
    QCOMPARE(busy.size(), 2);
    QVERIFY(QDir(f.home.path())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                .isEmpty());
}

QTEST_MAIN(tst_LogSaver)
#include "tst_log_saver.moc"
