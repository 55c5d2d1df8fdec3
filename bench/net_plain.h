// Plain TCP over loopback, the yardstick of the network benchmarks: the same
// bytes as the path measured beside it, with no framing, queue or windows.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>

// Each iteration sends `out` bytes and waits for an echo thread's `back`
// bytes in return.
void plainTcpPingPong(benchmark::State& state, size_t out, size_t back);
// Each iteration sends `n` bytes to a thread that only reads.
void plainTcpThroughput(benchmark::State& state, size_t n);

// The same outside a benchmark's loop, for a yardstick taken right beside
// the path measured: nanoseconds a round trip, bytes a second.
double plainTcpRoundTripNs(size_t out, size_t back, int rounds);
double plainTcpBytesPerSecond(size_t n, int sends);

// A loopback port nobody listens on now, for the path measured beside it.
unsigned short freePort();
