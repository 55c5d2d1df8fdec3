// The network segment the emulated IPX, NetBIOS and Vines networks share:
// a folder (TESMARIN_NET_SEGMENT, else one per user under the temporary
// folder) that records who holds which address or name, each record naming
// the holding process and the loopback port that reaches it. A record of a
// process that is gone counts as free, so a crashed or killed holder never
// keeps a name: gone is ended (even while its parent has not collected it)
// or replaced by a later process of the same number. Tests give each run
// its own folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace segment {

std::string folder();
// This process's number on the segment (an IPX node, a NetBIOS adapter address).
uint32_t processId();
// Records key as ours, reached at port; false when a live process holds it.
bool claim(const std::string& key, uint16_t port);
// Drops our record of key (another process's record stays).
void release(const std::string& key);
// The port of a live holder of key.
bool lookup(const std::string& key, uint16_t* port);
// The live records whose key begins with prefix: (key, port).
std::vector<std::pair<std::string, uint16_t>> list(const std::string& prefix);
// Bytes as a file name: two hex digits each.
std::string safeName(const void* bytes, size_t n);

}  // namespace segment
