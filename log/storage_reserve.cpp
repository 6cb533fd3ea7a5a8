#include "log/storage_reserve.h"

#include <QThread>

#include <algorithm>
#include <cstdint>
#include <new>

#ifdef __linux__
#include <pthread.h>
#include <sys/mman.h>
#endif

namespace pelorin {

namespace {

constexpr std::size_t HugePage = std::size_t(1) << 21;
constexpr std::size_t SmallPage = 4096;

// Faults every page of the block in now. A read would only map the shared zero page; it takes a
// write for the kernel to give the page its own memory.
void touch(void *p, std::size_t bytes)
{
    auto *const bytesOf = static_cast<volatile unsigned char *>(p);
    for (std::size_t offset = 0; offset < bytes; offset += SmallPage)
        bytesOf[offset] = 0;
}

// The kernel (or, in a virtual machine, the host) supplies fresh memory at about the speed a
// flood fills it, so one worker alone falls behind; where there are cores to spare, two keep up.
int workerCount() { return QThread::idealThreadCount() >= 4 ? 2 : 1; } // the cores we may use

} // namespace

StorageReserve::StorageReserve(std::size_t blockBytes)
    : m_blockBytes(blockBytes)
{}

StorageReserve::~StorageReserve()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (std::thread &worker : m_workers)
        worker.join();
    for (void *p : m_ready)
        release(p, m_blockBytes);
}

void StorageReserve::updateKept()
{
    m_kept.store(std::max(m_wanted, int(m_ready.size()) + m_making), std::memory_order_relaxed);
}

void *StorageReserve::take()
{
    {
        const std::lock_guard lock(m_mutex);
        if (!m_ready.empty()) {
            void *const p = m_ready.back();
            m_ready.pop_back();
            updateKept();
            m_wake.notify_all();
            return p;
        }
    }
    return allocate(m_blockBytes);
}

void StorageReserve::keepReady(int count)
{
    std::vector<void *> surplus;
    {
        const std::lock_guard lock(m_mutex);
        if (count == m_wanted)
            return;
        m_wanted = count;
        while (int(m_ready.size()) > count) {
            surplus.push_back(m_ready.back());
            m_ready.pop_back();
        }
        updateKept();
        if (count > 0 && m_workers.empty()) {
            for (int i = 0; i < workerCount(); ++i)
                m_workers.emplace_back([this] { work(); });
        }
    }
    for (void *p : surplus)
        release(p, m_blockBytes);
    m_wake.notify_all();
}

int StorageReserve::readyCount() const
{
    const std::lock_guard lock(m_mutex);
    return int(m_ready.size());
}

void StorageReserve::work()
{
#ifdef __linux__
    pthread_setname_np(pthread_self(), "log-storage"); // as top -H and perf show it
#endif
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock,
                    [this] { return m_stopping || int(m_ready.size()) + m_making < m_wanted; });
        if (m_stopping)
            return;
        ++m_making;
        updateKept();
        lock.unlock();
        void *p = nullptr;
        try {
            p = allocate(m_blockBytes);
            touch(p, m_blockBytes);
        } catch (const std::bad_alloc &) {
            // Out of memory: make no more. take() allocates by itself and reports it.
        }
        lock.lock();
        --m_making;
        if (!p) {
            m_wanted = 0;
        } else if (int(m_ready.size()) < m_wanted) {
            m_ready.push_back(p);
        } else {
            // Fewer were wanted while this one was made (the log took fresh storage itself in
            // the meantime): never hold more than asked for.
            lock.unlock();
            release(p, m_blockBytes);
            lock.lock();
        }
        updateKept();
    }
}

void *StorageReserve::allocate(std::size_t bytes)
{
#ifdef __linux__
    const std::size_t align = HugePage;
    void *raw = mmap(nullptr, bytes + align, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                     -1, 0);
    if (raw == MAP_FAILED)
        throw std::bad_alloc();
    char *const base = static_cast<char *>(raw);
    const std::size_t lead = (align - reinterpret_cast<std::uintptr_t>(raw) % align) % align;
    char *const p = base + lead;
    if (lead > 0)
        munmap(base, lead);
    if (const std::size_t tail = align - lead; tail > 0)
        munmap(p + bytes, tail);
    // Falls back to small pages by itself when the kernel has no huge page to give.
    madvise(p, bytes, MADV_HUGEPAGE);
    return p;
#else
    return ::operator new(bytes);
#endif
}

void StorageReserve::release(void *p, std::size_t bytes)
{
#ifdef __linux__
    munmap(p, bytes);
#else
    (void)bytes;
    ::operator delete(p);
#endif
}

} // namespace pelorin
