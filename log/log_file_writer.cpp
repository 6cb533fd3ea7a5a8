#include "log/log_file_writer.h"

#include "log/message_log.h"
#include "text/utf8_encoder.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelorin {

namespace {

// Characters encoded and written at a time: up to a few MiB of bytes, so that writes are large
// and cancelling takes effect soon.
constexpr qsizetype BlockChars = 512 * 1024;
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

// Work run on threads of its own where the system gives one, else at once; joined when it goes.
class Helpers
{
public:
    Helpers() = default;
    Helpers(const Helpers &) = delete;
    Helpers &operator=(const Helpers &) = delete;
    ~Helpers()
    {
        for (std::thread &thread : m_threads)
            thread.join();
    }

    template<typename F> void run(F work)
    {
        try {
            m_threads.emplace_back(work);
        } catch (const std::system_error &) {
            work();
        }
    }

private:
    std::vector<std::thread> m_threads;
};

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

    // The text in blocks, encoded a batch at a time on a few threads (binary data encodes at a
    // fraction of the speed the page cache takes it), each block by an encoder of its own that
    // starts with the high surrogate the block before ended with, if it did; the next batch is
    // encoded while this one is written.
    struct Block
    {
        const HeldPiece *piece;
        qsizetype from;
        qsizetype size;
        uchar *bytes = nullptr;
        qsizetype length = 0;
    };
    std::vector<Block> blocks;
    for (const HeldPiece &piece : m_text) {
        for (qsizetype from = 0; from < piece.size(); from += BlockChars)
            blocks.push_back({&piece, from, std::min(BlockChars, piece.size() - from)});
    }
    const std::size_t threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 5)
                                - 1;
    // An encoder for block b: holding the high surrogate the block before ended with, if it did.
    const auto encoderFor = [&blocks](std::size_t b) {
        Utf8Encoder encoder;
        const Block *before = b > 0 ? &blocks[b - 1] : nullptr;
        if (before != nullptr && before->piece->isWide()) {
            const char16_t last = before->piece->utf16()[before->from + before->size - 1];
            if (QChar::isHighSurrogate(last))
                encoder.measure(QStringView(&last, 1)); // held: nothing to write yet
        }
        return encoder;
    };
    // The file's size, for the progress: a count of the bytes, far faster than writing them, on
    // the same threads.
    std::vector<qint64> sizes(threads, 0);
    {
        const auto measure = [&](std::size_t t) {
            for (std::size_t b = t; b < blocks.size(); b += threads) {
                Utf8Encoder encoder = encoderFor(b);
                const Block &block = blocks[b];
                sizes[t] += block.piece->isWide()
                                ? encoder.measure(utf16Of(*block.piece, block.from, block.size))
                                : encoder.measure(latin1Of(*block.piece, block.from, block.size));
                if (b + 1 == blocks.size())
                    sizes[t] += encoder.measureFinish();
            }
        };
        Helpers helpers;
        for (std::size_t t = 1; t < threads; ++t)
            helpers.run([&measure, t] { measure(t); });
        measure(0);
    }
    m_total = m_header.size();
    for (const qint64 size : sizes)
        m_total += size;
    // Two batches' buffers, made once (fresh memory costs a fault a page) and not cleared.
    std::vector<std::unique_ptr<uchar[]>> buffers(2 * threads);
    for (auto &buffer : buffers)
        buffer.reset(new uchar[std::size_t(Utf8Encoder::maxBytes(BlockChars))]);
    const auto encodeBlock = [&](std::size_t b) {
        Block &block = blocks[b];
        block.bytes = buffers[b % (2 * threads)].get();
        Utf8Encoder encoder = encoderFor(b);
        uchar *out = block.bytes;
        out = block.piece->isWide()
                  ? encoder.encode(utf16Of(*block.piece, block.from, block.size), out)
                  : encoder.encode(latin1Of(*block.piece, block.from, block.size), out);
        if (b + 1 == blocks.size())
            out = encoder.finish(out);
        block.length = out - block.bytes;
    };
    const auto encodeBatch = [&](std::size_t first) {
        Helpers helpers;
        const std::size_t end = std::min(blocks.size(), first + threads);
        for (std::size_t b = first + 1; b < end; ++b)
            helpers.run([&encodeBlock, b] { encodeBlock(b); });
        if (first < end)
            encodeBlock(first);
    };
    qint64 told = 0;
    encodeBatch(0);
    for (std::size_t first = 0; ok && first < blocks.size(); first += threads) {
        if (m_cancel.load(std::memory_order_relaxed)) {
            ok = false;
            break;
        }
        {
            Helpers next;
            next.run([&encodeBatch, first, threads] { encodeBatch(first + threads); });
            for (std::size_t b = first; ok && b < std::min(blocks.size(), first + threads); ++b)
                ok = writeAll(fd, blocks[b].bytes, blocks[b].length);
        }
        if (ok && m_written - told >= ProgressStep) {
            told = m_written;
            reportProgress();
        }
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
