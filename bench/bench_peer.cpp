// The benchmark's peer: a separate process talking to 127.0.0.1 only.
//
//   bench_peer tcp-serve BYTES PATTERN      listen on 127.0.0.1:0, print "port P", take one
//                                           connection, send BYTES of PATTERN (a name from
//                                           stream_pattern.h: lines, long, utf8-3, utf8-4,
//                                           random, lf, controls) as fast as it can, close
//   bench_peer tcp-recv BYTES               listen on 127.0.0.1:0, print "port P", take one
//                                           connection, read BYTES (or to EOF), print a hash
//   bench_peer udp-send PORT COUNT SIZE INTERVAL_US
//                                           send COUNT datagrams of SIZE bytes to 127.0.0.1:PORT,
//                                           one every INTERVAL_US microseconds
//   bench_peer touch-memory MIB             write MIB of fresh memory (2 MiB-aligned, huge pages
//                                           advised, as the log's storage is) once, then again;
//                                           print the rate of each: what a flood's first fill
//                                           costs on this machine, against memory written before
//
// Times are CLOCK_MONOTONIC nanoseconds, comparable with the driver's. Every wait is bounded.

#include "measure.h"
#include "stream_pattern.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using bench::nowNs;

[[noreturn]] void die(const char *what)
{
    std::fprintf(stdout, "error %s: %s\n", what, std::strerror(errno));
    std::fflush(stdout);
    std::exit(2);
}

sockaddr_in loopback(int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(std::uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// Listens on 127.0.0.1 at a port the system picks, says which, and takes one connection.
int acceptOne(int timeoutMs)
{
    int l = socket(AF_INET, SOCK_STREAM, 0);
    if (l < 0)
        die("socket");
    int one = 1;
    setsockopt(l, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a = loopback(0);
    if (bind(l, reinterpret_cast<sockaddr *>(&a), sizeof a) < 0 || listen(l, 1) < 0)
        die("listen");
    socklen_t len = sizeof a;
    getsockname(l, reinterpret_cast<sockaddr *>(&a), &len);
    std::printf("port %d\n", ntohs(a.sin_port));
    std::fflush(stdout);
    pollfd p{l, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) {
        std::printf("error accept: nobody connected within %d ms\n", timeoutMs);
        std::fflush(stdout);
        std::exit(3);
    }
    int s = accept(l, nullptr, nullptr);
    if (s < 0)
        die("accept");
    close(l);
    return s;
}

int tcpServe(unsigned long long bytes, bench::Pattern pattern)
{
    const int s = acceptOne(30000);
    constexpr std::size_t Block = 1 << 20;
    std::vector<char> buf(Block);
    unsigned long long sent = 0;
    const long long first = nowNs();
    std::printf("first_ns %lld\n", first);
    std::fflush(stdout);
    while (sent < bytes) {
        const std::size_t n = std::size_t(std::min<unsigned long long>(Block, bytes - sent));
        fillPattern(pattern, sent, buf.data(), n);
        std::size_t off = 0;
        while (off < n) {
            const ssize_t w = send(s, buf.data() + off, n - off, MSG_NOSIGNAL);
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                const int e = errno;
                std::printf("closed_ns %lld\nclosed_errno %s\nsent %llu\n", nowNs(),
                            e == EPIPE        ? "EPIPE"
                            : e == ECONNRESET ? "ECONNRESET"
                                              : std::strerror(e),
                            sent + off);
                std::fflush(stdout);
                close(s);
                return 0;
            }
            off += std::size_t(w);
        }
        sent += n;
    }
    std::printf("sent_all_ns %lld\nsent %llu\n", nowNs(), sent);
    std::fflush(stdout);
    shutdown(s, SHUT_WR);
    // Wait (bounded) for the receiver to close in turn, so the data is not cut short by a reset.
    char sink[4096];
    pollfd p{s, POLLIN, 0};
    const long long deadline = nowNs() + 60'000'000'000LL;
    while (nowNs() < deadline && poll(&p, 1, 1000) >= 0) {
        if (p.revents == 0)
            continue;
        const ssize_t r = recv(s, sink, sizeof sink, 0);
        if (r <= 0)
            break;
    }
    close(s);
    std::printf("done_ns %lld\n", nowNs());
    std::fflush(stdout);
    return 0;
}

int tcpRecv(unsigned long long bytes)
{
    const int s = acceptOne(30000);
    std::vector<char> buf(1 << 20);
    unsigned long long got = 0;
    bench::Fnv1a hash;
    long long first = 0, last = 0;
    pollfd p{s, POLLIN, 0};
    while (got < bytes) {
        const int r = poll(&p, 1, 30000);
        if (r <= 0)
            break; // nothing for 30 s: report what came
        const ssize_t n = recv(s, buf.data(), buf.size(), 0);
        if (n <= 0)
            break;
        if (first == 0)
            first = nowNs();
        last = nowNs();
        for (ssize_t i = 0; i < n; ++i)
            hash.add(std::uint8_t(buf[std::size_t(i)]));
        got += std::size_t(n);
    }
    std::printf("received %llu\nhash %llu\nfirst_ns %lld\nlast_ns %lld\n", got,
                static_cast<unsigned long long>(hash.h), first, last);
    std::fflush(stdout);
    close(s);
    return 0;
}

int udpSend(int port, long count, int size, long intervalUs)
{
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0)
        die("socket");
    sockaddr_in a = loopback(port);
    if (connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) < 0)
        die("connect");
    std::string d(std::size_t(size), 'x');
    long sent = 0, failed = 0;
    const long long start = nowNs();
    for (long i = 0; i < count; ++i) {
        const long long due = start + i * intervalUs * 1000LL;
        timespec ts{time_t(due / 1000000000LL), long(due % 1000000000LL)};
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
        // "D" + 8-digit sequence number + filler + LF: one datagram, one recognisable line.
        char head[24];
        std::snprintf(head, sizeof head, "D%08ld", i);
        std::memcpy(d.data(), head, 9);
        for (int k = 9; k < size - 1; ++k)
            d[std::size_t(k)] = char('a' + (i + k) % 26);
        d[std::size_t(size - 1)] = '\n';
        if (send(s, d.data(), d.size(), 0) == ssize_t(d.size()))
            ++sent;
        else
            ++failed; // e.g. ECONNREFUSED from an ICMP of an earlier datagram
    }
    std::printf("sent %ld\nfailed %ld\nsend_ns %lld\n", sent, failed, nowNs() - start);
    std::fflush(stdout);
    close(s);
    return 0;
}

int touchMemory(std::size_t mib)
{
    const std::size_t bytes = mib << 20;
    const std::size_t align = std::size_t(1) << 21;
    void *raw = mmap(nullptr, bytes + align, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                     -1, 0);
    if (raw == MAP_FAILED) {
        std::perror("mmap");
        return 1;
    }
    auto *p = reinterpret_cast<volatile unsigned char *>(
        (reinterpret_cast<std::uintptr_t>(raw) + align - 1) & ~(align - 1));
    madvise(const_cast<unsigned char *>(p), bytes, MADV_HUGEPAGE);
    double gbps[2] = {};
    for (double &rate : gbps) {
        const long long start = nowNs();
        for (std::size_t offset = 0; offset < bytes; offset += 4096)
            p[offset] = static_cast<unsigned char>(offset >> 12);
        rate = double(bytes) / double(nowNs() - start);
    }
    std::printf("first_touch_gbps %.3f\nsecond_touch_gbps %.3f\n", gbps[0], gbps[1]);
    munmap(raw, bytes + align);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    alarm(300); // never outlive a broken driver by long
    const std::string mode = argc > 1 ? argv[1] : "";
    bench::Pattern pattern = bench::Pattern::Lines;
    if (mode == "tcp-serve" && argc == 4 && bench::patternFromName(argv[3], &pattern)) {
        (void)bench::patternTable(pattern); // built before any timing starts
        return tcpServe(std::strtoull(argv[2], nullptr, 10), pattern);
    }
    if (mode == "tcp-recv" && argc == 3)
        return tcpRecv(std::strtoull(argv[2], nullptr, 10));
    if (mode == "udp-send" && argc == 6)
        return udpSend(std::atoi(argv[2]), std::atol(argv[3]), std::atoi(argv[4]),
                       std::atol(argv[5]));
    if (mode == "touch-memory" && argc == 3)
        return touchMemory(std::strtoull(argv[2], nullptr, 10));
    std::fprintf(stderr, "usage: see the comment at the top of bench_peer.cpp\n");
    return 1;
}
