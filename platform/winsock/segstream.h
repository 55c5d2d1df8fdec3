// The byte streams of the segment's sessions (NetBIOS sessions, Vines
// connections): buffers handed over are kept for the next ones, so a stream
// costs no trip to the heap, and a queue of them goes out in gathered writes.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace segment {

using Buffer = std::vector<unsigned char>;
using BufferQueue = std::deque<Buffer>;

// Sends closer together than this make a stream, which the engines write
// together rather than one send at a time.
constexpr uint64_t kStreamGapNs = 20000;
uint64_t steadyNs();

// Gives a buffer back for reuse (left empty); safe from any thread.
void keepSpare(Buffer& v);
// A kept buffer (or a new one) holding a copy of the bytes.
Buffer spareCopy(const void* data, size_t len);
// Appends head and body as one buffer to the queue; the sizes in bytes.
void queueBytes(BufferQueue& q, const void* head, size_t headLen, const void* body, size_t bodyLen);
// Copies the whole messages of data (each a 4-byte length, then its bytes)
// into ready: the bytes they took. bad is set at a length above max, where
// the cutting stops.
size_t cutMessages(const void* data, size_t have, uint32_t max, std::vector<Buffer>& ready, bool& bad);
// Writes the queue from sent on until it is written or the socket takes no
// more; written buffers are kept for reuse. Bytes written, or -1 when the
// connection broke.
ssize_t writeQueue(int fd, BufferQueue& q, size_t& sent);

}  // namespace segment
