/*
 * Runs a save as a chain of events. save() opens the file dialog, the chosen path reaches saveTo()
 * through a queued call, and saveTo() starts the writer and the delay timer together. From then on
 * the writer's progress and finished signals and the timer drive the rest, ending in onFinished().
 * The writer's own busy state keeps a second save out, and the QPointers go null once a dialog has
 * deleted itself, so a null test tells whether one exists.
 */
#include "log_view/log_saver.h"

#include "log/message_log.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace pelorin {

namespace {

constexpr int ProgressSteps = 1000;

} // namespace

LogSaver::LogSaver(const MessageLog &log, QWidget *owner)
    : QObject(owner)
    , m_log(log)
    , m_owner(owner)
{
    m_progressDelay.setSingleShot(true);
    m_progressDelay.setInterval(ProgressDelay);
    connect(&m_progressDelay, &QTimer::timeout, this, [this] { showProgress(); });
    connect(&m_writer, &LogFileWriter::progress, this,
            [this](qint64 done, qint64 total) { onProgress(done, total); });
    connect(&m_writer, &LogFileWriter::finished, this, [this](bool ok) { onFinished(ok); });
}

// The dialogs are the window's children, and the window may outlive this: they go with it.
LogSaver::~LogSaver()
{
    // Each pointer is null if its dialog has been deleted already, and deleting null does nothing.
    delete m_fileDialog;
    delete m_progress;
    delete m_messageBox;
}

QString LogSaver::proposedName(const QDateTime &at)
{
    // The time is written without colons, which Windows does not allow in file names.
    return QStringLiteral("pelorin-%1.log").arg(at.toString(QStringLiteral("yyyy-MM-dd-HHmmss")));
}

QWidget *LogSaver::dialogParent() const { return m_owner->window(); }

void LogSaver::save()
{
    if (isBusy())
        return;
    if (m_fileDialog) {
        m_fileDialog->raise();
        m_fileDialog->activateWindow();
        return;
    }
    auto *dialog = new QFileDialog(dialogParent(), tr("Save Log"));
    dialog->setObjectName(QStringLiteral("saveLogDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOptions(m_dialogOptions);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setDirectory(QDir::homePath());
    dialog->selectFile(proposedName(QDateTime::currentDateTime()));
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString &path) {
        // After the dialog has gone: the save's own dialogs are the window's.
        QMetaObject::invokeMethod(
            this, [this, path] { saveTo(path); }, Qt::QueuedConnection);
    });
    m_fileDialog = dialog;
    dialog->open();
}

void LogSaver::saveTo(const QString &path)
{
    // Tested again here because the call from the dialog is queued, and another save may have
    // started in between.
    if (isBusy() || path.isEmpty())
        return;
    delete m_messageBox;
    // Reset before the start, or a cancel of the previous save would hide this one's failure.
    m_cancelled = false;
    if (!m_writer.start(m_log, path))
        return; // only while a save is under way, which isBusy() ruled out
    m_progressDelay.start();
    Q_EMIT busyChanged(true);
}

void LogSaver::showProgress()
{
    if (!isBusy() || m_progress)
        return;
    auto *dialog = new QProgressDialog(dialogParent());
    dialog->setObjectName(QStringLiteral("saveLogProgress"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(tr("Save Log"));
    dialog->setLabelText(
        tr("Saving the log to \"%1\"...").arg(QFileInfo(m_writer.path()).fileName()));
    auto *bar = new QProgressBar(dialog);
    dialog->setBar(bar);
    bar->setRange(0, ProgressSteps);
    bar->setValue(0);
    // onFinished() closes the dialog: a full bar must neither hide nor reset it while the writer
    // is still at work.
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    dialog->setMinimumDuration(0);
    connect(dialog, &QProgressDialog::canceled, this, [this] {
        m_cancelled = true;
        m_writer.cancel();
    });
    m_progress = dialog;
    m_progressBar = bar;
    dialog->open();
}

void LogSaver::onProgress(qint64 done, qint64 total)
{
    // Progress that comes before the dialog exists is dropped. Multiplying first keeps the
    // fraction: 1536 of 4096 bytes gives 1536000 / 4096 = 375 of 1000 steps, where dividing first
    // would give 0.
    if (m_progressBar && total > 0)
        m_progressBar->setValue(int(done * ProgressSteps / total));
}

void LogSaver::onFinished(bool ok)
{
    // Stopped first, so that a short save never shows its progress dialog after it has ended.
    m_progressDelay.stop();
    if (m_progress) {
        // Closed from here, its Cancel button no longer means anything.
        disconnect(m_progress, &QProgressDialog::canceled, this, nullptr);
        m_progress->close();
    }
    // A cancelled save also ends with ok false, but the user asked for that and gets no message
    // box.
    if (!ok && !m_cancelled)
        showFailure(m_writer.errorString());
    Q_EMIT busyChanged(false);
    Q_EMIT finished(ok);
}

void LogSaver::showFailure(const QString &reason)
{
    auto *box = new QMessageBox(QMessageBox::Warning, tr("Save Log"), reason, QMessageBox::Ok,
                                dialogParent());
    box->setObjectName(QStringLiteral("saveLogFailed"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    m_messageBox = box;
    box->open();
}

} // namespace pelorin
