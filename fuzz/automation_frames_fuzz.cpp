// The automation socket's frames as another program may send them: split
// into frames, each body decoded; what decodes must encode back to the
// same frame, and a reply built for it must decode again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/ole/autoframe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace autoipc;
  size_t at = 0;
  while (at < size) {
    std::string body;
    long took = takeFrame(data + at, size - at, &body);
    if (took <= 0) break;
    at += size_t(took);
    Request q;
    if (!decodeRequest(body, &q)) continue;
    const std::string again = encodeRequest(q);
    std::string back;
    if (takeFrame(reinterpret_cast<const uint8_t*>(again.data()), again.size(), &back) != long(again.size()) ||
        back != body)
      abort();
    ReplyFrame p;
    p.op = uint8_t(q.op | kReplyBit);
    p.serial = q.serial;
    if (!q.args.empty()) p.value = q.args[0];
    p.echo = q.op == kOpEcho ? q.name : std::string();
    const std::string reply = encodeReply(p);
    std::string replyBody;
    ReplyFrame decoded;
    if (takeFrame(reinterpret_cast<const uint8_t*>(reply.data()), reply.size(), &replyBody) <= 0 ||
        !decodeReply(replyBody, &decoded))
      abort();
  }
  return 0;
}
