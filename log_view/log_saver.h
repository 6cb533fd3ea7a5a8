#pragma once

#include "log/log_file_writer.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QProgressBar>
#include <QProgressDialog>
#include <QTimer>

class QDateTime;

namespace pelorin {

class MessageLog;

// Save Log...: asks for a file, saves the message log to it, and tells of a failure. The log's
// view starts it; what the user sees of it is here.
//
// Nothing in it waits: the file dialog, the progress dialog and the message box are opened
// window-modal with open(), never exec(), so the event loop runs on, the peer's data keeps
// arriving and the log keeps growing while the user chooses a name or the file is written. The
// name comes from the dialog's fileSelected; a file that exists is replaced only after the
// dialog's own question. What is saved is the log as it was when the name was chosen
// (LogFileWriter). A save that takes longer than ProgressDelay shows its progress, with a Cancel
// button; a save that fails shows a message box naming the file and the system's reason. Either
// way the log stays as it was and gets no entry: the log is what failed to be written.
class LogSaver final : public QObject
{
    Q_OBJECT

public:
    static constexpr int ProgressDelay = 500; // ms

    // The dialogs are the window's of `owner`.
    LogSaver(const MessageLog &log, QWidget *owner);
    ~LogSaver() override;

    // The name proposed for a save at `at`, local time: pelorin-2027-01-02-140312.log.
    static QString proposedName(const QDateTime &at);

    // Opens the file dialog in the home folder, with the name proposed for now; raises it when it
    // is open already. Nothing while a save is under way.
    void save();
    // Saves to `path` (what the dialog's fileSelected gives).
    void saveTo(const QString &path);
    bool isBusy() const { return m_writer.isBusy(); }

    // How long a save runs before its progress shows (ProgressDelay unless set).
    void setProgressDelay(int ms) { m_progressDelay.setInterval(ms); }
    // The file dialog's options (QFileDialog::DontUseNativeDialog, say), for the next one opened.
    void setDialogOptions(QFileDialog::Options options) { m_dialogOptions = options; }

    // While they are open; null otherwise.
    QFileDialog *fileDialog() const { return m_fileDialog; }
    QProgressDialog *progressDialog() const { return m_progress; }
    QMessageBox *messageBox() const { return m_messageBox; }

Q_SIGNALS:
    // A save started, or ended (well, failed or cancelled).
    void busyChanged(bool busy);
    void finished(bool ok);

private:
    void showProgress();
    void onProgress(qint64 done, qint64 total);
    void onFinished(bool ok);
    void showFailure(const QString &reason);
    QWidget *dialogParent() const;

    const MessageLog &m_log;
    QWidget *m_owner;
    LogFileWriter m_writer;
    QFileDialog::Options m_dialogOptions;
    QTimer m_progressDelay;
    bool m_cancelled = false;
    QPointer<QFileDialog> m_fileDialog;
    QPointer<QProgressDialog> m_progress;
    // The progress dialog's bar, set directly: QProgressDialog::setValue() runs the event loop
    // when the dialog is modal.
    QPointer<QProgressBar> m_progressBar;
    QPointer<QMessageBox> m_messageBox;
};

} // namespace pelorin
