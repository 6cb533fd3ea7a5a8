#include "log/log_file_writer.h"

#include "log/message_log.h"
#include "text/utf8_encoder.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelorin {

namespace {

// Characters encoded and written at a time: a few MiB of bytes, so that writes are large and
// cancelling takes effect soon.
constexpr qsizetype BlockChars = 1024 * 1024;
// How often progress is told, in bytes.
constexpr qint64 ProgressStep = 16 * 1024 * 1024;

QLatin1StringView latin1Of(const HeldPiece &piece, qsizetype from, qsizetype n)
{
    return QLatin1StringView(reinterpret_cast<const char *>(piece.latin1()) + from, n);
}

QStringView utf16Of(const HeldPiece &piece, qsizetype from, qsizetype n)
{
    return QStringView(piece.utf16() + from, n);
}

} // namespace

LogFileWriter::LogFileWriter(QObject *parent)
    : QObject(parent)
{}

LogFileWriter::~LogFileWriter()
{
    m_cancel.store(true, std::memory_order_relaxed);
    if (m_worker.joinable())
        m_worker.join();
}

bool LogFileWriter::start(const MessageLog &log, const QString &path)
{
    if (isBusy())
        return false;
    m_path = path;
    QString target = path;
    const QFileInfo info(path);
    if (info.isSymLink() && info.exists())
        target = info.canonicalFilePath();
    m_target = QFile::encodeName(target);
    const QString header = log.droppedLine();
    m_header = header.isEmpty() ? QByteArray() : (header + QStringLiteral("\r\n")).toUtf8();
    m_text = log.hold(log.beginPosition(), log.endPosition());
    m_errno = 0;
    m_written = 0;
    m_total = 0;
    m_errorString.clear();
    m_errorNumber = 0;
    m_cancel.store(false, std::memory_order_relaxed);
    m_worker = std::thread([this] { run(); });
    return true;
}

void LogFileWriter::cancel() { m_cancel.store(true, std::memory_order_relaxed); }

bool LogFileWriter::writeAll(int fd, const uchar *data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, std::size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            m_errno = errno;
            return false;
        }
        data += n;
        size -= n;
        m_written += n;
    }
    return true;
}

void LogFileWriter::reportProgress()
{
    const qint64 done = m_written;
    const qint64 total = m_total;
    QMetaObject::invokeMethod(
        this, [this, done, total] { Q_EMIT progress(done, total); }, Qt::QueuedConnection);
}

void LogFileWriter::run()
{
    // Runs on the worker: reads m_target, m_header and m_text, writes m_errno, m_written and
    // m_total; the writer reads those once it has joined the worker.
    const auto finish = [this] {
        QMetaObject::invokeMethod(
            this, [this] { done(); }, Qt::QueuedConnection);
    };
    // The file's size, for the progress: a count of the bytes, far faster than writing them.
    Utf8Encoder measurer;
    m_total = m_header.size();
    for (const HeldPiece &piece : m_text) {
        m_total += piece.isWide() ? measurer.measure(utf16Of(piece, 0, piece.size()))
                                  : measurer.measure(latin1Of(piece, 0, piece.size()));
    }
    m_total += measurer.measureFinish();

    struct stat existing;
    const bool replacing = ::stat(m_target.constData(), &existing) == 0;
    if (replacing && S_ISDIR(existing.st_mode)) {
        m_errno = EISDIR;
        finish();
        return;
    }
    // Beside the target, so that the rename stays within one file system.
    const qsizetype slash = m_target.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray() : m_target.first(slash + 1);
    const QByteArray name = m_target.sliced(slash + 1);
    QByteArray temporary = folder + '.' + name + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC); // mode 0600
    if (fd < 0) {
        m_errno = errno;
        finish();
        return;
    }
    // The mode of the file replaced; where the file system keeps none (FAT), there is none to
    // keep, and that is no reason to fail.
    if (replacing)
        (void)::fchmod(fd, existing.st_mode & 07777);
    bool ok = writeAll(fd, reinterpret_cast<const uchar *>(m_header.constData()), m_header.size());

    std::vector<uchar> buffer(std::size_t(Utf8Encoder::maxBytes(BlockChars)));
    Utf8Encoder encoder;
    qint64 told = 0;
    for (auto piece = m_text.cbegin(); ok && piece != m_text.cend(); ++piece) {
        for (qsizetype from = 0; ok && from < piece->size(); from += BlockChars) {
            if (m_cancel.load(std::memory_order_relaxed)) {
                ok = false;
                break;
            }
            const qsizetype n = std::min(BlockChars, piece->size() - from);
            uchar *const end = piece->isWide()
                                   ? encoder.encode(utf16Of(*piece, from, n), buffer.data())
                                   : encoder.encode(latin1Of(*piece, from, n), buffer.data());
            ok = writeAll(fd, buffer.data(), end - buffer.data());
            if (ok && m_written - told >= ProgressStep) {
                told = m_written;
                reportProgress();
            }
        }
    }
    if (ok) {
        uchar *const end = encoder.finish(buffer.data());
        ok = writeAll(fd, buffer.data(), end - buffer.data());
    }
    // A file replaced is on disk before it takes the old one's name, so that a crash leaves one
    // or the other; a new file need not wait for the disk (there is nothing to lose).
    if (ok && replacing && ::fsync(fd) != 0) {
        m_errno = errno;
        ok = false;
    }
    if (::close(fd) != 0 && ok) {
        m_errno = errno;
        ok = false;
    }
    if (ok && ::rename(temporary.constData(), m_target.constData()) != 0) {
        m_errno = errno;
        ok = false;
    }
    if (!ok)
        ::unlink(temporary.constData());
    finish();
}

void LogFileWriter::done()
{
    m_worker.join();
    m_text.clear(); // the storage goes back to the log, or to the system
    const bool cancelled = m_cancel.load(std::memory_order_relaxed) && m_errno == 0
                           && m_written < m_total;
    const bool ok = m_errno == 0 && !cancelled;
    if (ok) {
        Q_EMIT progress(m_written, m_total);
    } else {
        m_errorNumber = m_errno;
        const QString reason = cancelled ? tr("the save was cancelled") : qt_error_string(m_errno);
        m_errorString = tr("The log could not be saved to \"%1\": %2.").arg(m_path, reason);
    }
    Q_EMIT finished(ok);
}

} // namespace pelorin
