#pragma once

#include "log/held_piece.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <thread>
#include <vector>

namespace pelorin {

class MessageLog;

// Saves the message log to a file as the bytes that came and went: labels and status lines as
// UTF-8, every data byte as itself (a kept byte as that byte, not U+FFFD), CR LF between entries
// as in the log, the dropped-characters line as the log shows it; not the times.
//
// What is saved is the log as it was when start() was called: the writer holds the chunks'
// storage for those characters (as a clipboard copy does, see HeldPiece), and the log appends
// and gives way meanwhile without touching it. That storage stays the writer's until the save
// ends, so while arrivals push the log past its budget the process holds up to the budget again
// on top of the log's own (less what the log can reuse of chunks no save holds).
//
// The bytes are encoded and written on a worker thread (encoding on a few helpers of its own),
// so the event loop never waits on the disk; progress() and finished() come on the writer's
// thread. The worker and its helpers read only the held storage, which nothing writes while it
// is held (the log writes only past the characters it held at start(), and reuses a chunk only
// when nothing holds it), and the writer's own fields, set before the worker starts and read
// back after it has been joined; each helper writes its own buffer, read after it is joined; the
// shared storage's counts change only on the writer's thread. So nothing is shared that one
// thread writes while another reads it.
//
// The file is written beside its target under a temporary name (".NAME.XXXXXX", made with mode
// 0600 and O_EXCL), then renamed over it: a failure (a read-only folder, a full disk, a target
// that is a folder) leaves no partial file and the target as it was, and errorString() names the
// file and the system's reason. A new file keeps mode 0600, since a log can hold what the user
// typed; a file replaced keeps its mode, and is synced to disk before the rename so that a crash
// never leaves it empty. A target that is a symbolic link is saved to the file it points to.
class LogFileWriter final : public QObject
{
    Q_OBJECT

public:
    explicit LogFileWriter(QObject *parent = nullptr);
    // A save under way is cancelled: the worker stops and the temporary file goes.
    ~LogFileWriter() override;

    // Starts saving what `log` holds now to `path`. False when a save is under way already.
    bool start(const MessageLog &log, const QString &path);
    // Stops a save under way: no file is written, and finished(false) follows with errorString()
    // saying it was cancelled.
    void cancel();
    bool isBusy() const { return m_worker.joinable(); }

    QString path() const { return m_path; }
    // Once finished(false): why, naming the file, and the system's error number (0 if cancelled).
    QString errorString() const { return m_errorString; }
    int errorNumber() const { return m_errorNumber; }

Q_SIGNALS:
    // Bytes written so far out of the file's size; now and then while writing, and once at the
    // end.
    void progress(qint64 done, qint64 total);
    void finished(bool ok);

private:
    void run();
    bool writeAll(int fd, const uchar *data, qint64 size);
    void reportProgress();
    void done();

    QString m_path;
    // Set before the worker starts, read by it only.
    QByteArray m_target;           // the file to replace or make, as the system names it
    QByteArray m_header;           // the dropped-characters line and its CR LF, as UTF-8
    std::vector<HeldPiece> m_text; // the log's characters
    // Written by the worker, read after it is joined.
    int m_errno = 0;
    qint64 m_written = 0;
    qint64 m_total = 0;
    std::atomic<bool> m_cancel{false};
    std::thread m_worker;
    QString m_errorString;
    int m_errorNumber = 0;
};

} // namespace pelorin
