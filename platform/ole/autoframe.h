// The frames that carry automation calls over the local socket. A frame is
// a little-endian u32 length and a body of at most kMaxFrameBody bytes.
// Every request body starts with its operation byte and a u32 serial the
// reply repeats; automation/README.md describes each operation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace autoipc {

constexpr uint32_t kMaxFrameBody = 1u << 20;
constexpr uint32_t kMaxString = 256u * 1024;
constexpr size_t kMaxArgs = 16;

enum Op : uint8_t {
  kOpCreate = 1,    // str ProgID -> u32 handle of a new object
  kOpLookup = 2,    // u32 handle, str name -> i32 dispatch id
  kOpCallName = 3,  // u32 handle, str name, u8 count, values -> value, i16 ErrorStatus
  kOpCallId = 4,    // u32 handle, i32 id, u8 count, values -> value, i16 ErrorStatus
  kOpRelease = 5,   // u32 handle -> nothing
  kOpEcho = 6,      // bytes -> the same bytes (a bare round trip)
  kReplyBit = 0x80,
};

// Value types of arguments and results.
enum ValueType : uint8_t { kEmpty = 0, kString = 1, kI2 = 2, kI4 = 3, kBool = 4, kObject = 5 };

// Reply codes: what the transport says about a request; a member's own
// failures travel in its ErrorStatus with code kOk.
enum Reply : uint8_t {
  kOk = 0,
  kBadFrame = 1,       // the body does not decode
  kUnknownClass = 2,   // no factory for the ProgID
  kUnknownName = 3,
  kUnknownId = 4,
  kUnknownHandle = 5,
  kBadArgCount = 6,
  kBadArgType = 7,     // the position is in the reply's value (I2, 1-based)
  kNoObject = 8,       // the object could not be made
};

struct Value {
  ValueType type = kEmpty;
  std::string text;   // kString (never holds a NUL)
  int32_t number = 0; // kI2, kI4, kBool (0/1), kObject (the handle; 0 none)
};

struct Request {
  uint8_t op = 0;
  uint32_t serial = 0;
  uint32_t handle = 0;
  int32_t id = 0;
  std::string name;   // ProgID or member name; echo bytes for kOpEcho
  std::vector<Value> args;
};

struct ReplyFrame {
  uint8_t op = 0;  // the request's op with kReplyBit
  uint32_t serial = 0;
  uint8_t code = kOk;
  Value value;          // kOpCallName/Id: the result; kOpCreate: object; kOpLookup: I4 id
  int16_t errorStatus = 0;
  std::string echo;
};

// Splits one frame off the front of buffer: >0 the bytes the frame took
// (*body set), 0 more bytes are needed, -1 the length is 0 or too large.
long takeFrame(const uint8_t* data, size_t size, std::string* body);

// TRUE when the body is a well-formed request (every length inside the
// body, no string over kMaxString or holding NUL, at most kMaxArgs values,
// nothing left over).
bool decodeRequest(const std::string& body, Request* out);
std::string encodeRequest(const Request& request);  // with the length prefix
bool decodeReply(const std::string& body, ReplyFrame* out);
std::string encodeReply(const ReplyFrame& reply);   // with the length prefix

}  // namespace autoipc
