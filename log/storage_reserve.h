#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

namespace pelorin {

// Blocks of memory for the message log's storage, handed out ready to write.
//
// Writing fresh memory for the first time is the largest single cost of taking in a flood: the
// kernel clears every page as it faults it in. So while the log grows, worker threads map and
// touch the next few blocks before the log asks for them, and that cost leaves the thread that
// reads the socket and paints the window. The workers only map and write memory; they touch no
// Qt object.
class StorageReserve final
{
public:
    explicit StorageReserve(std::size_t blockBytes);
    ~StorageReserve();
    StorageReserve(const StorageReserve &) = delete;
    StorageReserve &operator=(const StorageReserve &) = delete;

    std::size_t blockBytes() const { return m_blockBytes; }

    // A block of blockBytes(): one the worker made ready if there is one, else a fresh one.
    // Release it with release(p, blockBytes()).
    void *take();
    // Have the workers keep up to `count` blocks ready; 0 stops them making more. Blocks made
    // beyond `count` go at once, and one being made then goes when it is done.
    void keepReady(int count);
    int readyCount() const;
    // The most blocks the reserve can hold from now until keepReady() asks for more: those ready,
    // those being made and those it was asked for. Without a lock, for the log's budget.
    int blocksKept() const { return m_kept.load(std::memory_order_relaxed); }

    // Storage of `bytes`, 2 MiB-aligned on Linux so that the kernel can back it with transparent
    // huge pages (one fault instead of 512). Throws std::bad_alloc when there is no memory.
    static void *allocate(std::size_t bytes);
    static void release(void *p, std::size_t bytes);

private:
    void work();
    void updateKept(); // with m_mutex held

    const std::size_t m_blockBytes;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<void *> m_ready;
    int m_wanted = 0;
    int m_making = 0; // blocks the workers are making now
    std::atomic<int> m_kept{0};
    bool m_stopping = false;
    std::vector<std::thread> m_workers; // started by the first keepReady() that wants a block
};

} // namespace pelorin
