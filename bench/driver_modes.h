#pragma once

// The modes of the benchmark driver, one function each; pelorin_bench.cpp picks one by its
// arguments. Each prints its figures as "key value" lines and returns the process's exit code.

#include "stream_pattern.h"

namespace pelorin::driver {

// TCP ingest through the whole program (driver_ingest.cpp); with stopAfter, Stop is clicked once
// that many bytes are in.
int ingest(unsigned long long bytes, bench::Pattern pattern, unsigned long long stopAfter);
// Its references: socat drains the same sender into /dev/null, or into a file on tmpfs.
int ingestSocat(unsigned long long bytes, bench::Pattern pattern, bool tmpfs);

// Many short entries straight into the model of a shown window (driver_entries.cpp).
int entries(long long count);

// Paced datagrams into the listening program, or into socat (driver_udp.cpp).
int udp(long long count, int size, long intervalUs, bool socatReference);

// Sending a large pasted text with Enter, and its reference: socat sending the same bytes from a
// file (driver_send.cpp).
int sendText(long long bytes);
int sendSocat(long long bytes);

} // namespace pelorin::driver
