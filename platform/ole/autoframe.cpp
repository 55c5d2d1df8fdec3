/*
 * Turns automation requests and replies into length-prefixed byte frames and back, all integers
 * little-endian. Incoming bytes go first through takeFrame, which cuts off one body, and then
 * through a decoder that walks it with a bounds-checked cursor. Outgoing structures are written to
 * a body field by field, and the length is put in front last. Encoder and decoder must agree on
 * field order for each operation, since fields carry no tags except the type byte of a value.
 * Nothing is shared between calls.
 */
#include "platform/ole/autoframe.h"

#include <cstring>

namespace autoipc {
namespace {

// A failed read may already have moved the cursor (str has taken its length by then), so the
// decoders give up at the first false.
class Reader {
 public:
  explicit Reader(const std::string& s) : p_(reinterpret_cast<const uint8_t*>(s.data())), left_(s.size()) {}
  bool u8(uint8_t* v) {
    if (left_ < 1) return false;
    *v = *p_++;
    --left_;
    return true;
  }
  bool u32(uint32_t* v) {
    if (left_ < 4) return false;
    *v = uint32_t(p_[0]) | uint32_t(p_[1]) << 8 | uint32_t(p_[2]) << 16 | uint32_t(p_[3]) << 24;
    p_ += 4;
    left_ -= 4;
    return true;
  }
  bool i16(int16_t* v) {
    if (left_ < 2) return false;
    *v = int16_t(uint16_t(p_[0] | p_[1] << 8));
    p_ += 2;
    left_ -= 2;
    return true;
  }
  bool str(std::string* v) {
    uint32_t n;
    // n is held against left_ before memchr and assign touch the bytes, so a length that
    // overstates the body is refused without reading past it.
    if (!u32(&n) || n > kMaxString || n > left_) return false;
    // Names are later looked up through c_str(), where an embedded NUL would cut them short.
    if (memchr(p_, 0, n)) return false;
    v->assign(reinterpret_cast<const char*>(p_), n);
    p_ += n;
    left_ -= n;
    return true;
  }
  bool rest(std::string* v) {
    v->assign(reinterpret_cast<const char*>(p_), left_);
    p_ += left_;
    left_ = 0;
    return true;
  }
  bool value(Value* v) {
    uint8_t t;
    if (!u8(&t)) return false;
    // Stored before the switch has checked it: after a false return the type may be none of the
    // enumerators.
    v->type = ValueType(t);
    switch (t) {
      case kEmpty: return true;
      case kString: return str(&v->text);
      case kI2: {
        int16_t n;
        if (!i16(&n)) return false;
        v->number = n;
        return true;
      }
      case kI4:
      case kObject: {
        uint32_t n;
        if (!u32(&n)) return false;
        v->number = int32_t(n);
        return true;
      }
      case kBool: {
        uint8_t b;
        if (!u8(&b) || b > 1) return false;
        v->number = b;
        return true;
      }
      default: return false;
    }
  }
  bool done() const { return left_ == 0; }

 private:
  const uint8_t* p_;
  size_t left_;
};

void putU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xFF);
}
void putStr(std::string& out, const std::string& s) {
  putU32(out, uint32_t(s.size()));
  out += s;
}
// Bytes must mirror Reader::value. For kI2 only the low 16 bits travel: -2 goes out as FE FF and
// i16 reads it back as -2. kEmpty is its type byte alone.
void putValue(std::string& out, const Value& v) {
  out += char(v.type);
  switch (v.type) {
    case kString: putStr(out, v.text); break;
    case kI2:
      out += char(v.number & 0xFF);
      out += char((v.number >> 8) & 0xFF);
      break;
    case kI4:
    case kObject: putU32(out, uint32_t(v.number)); break;
    case kBool: out += char(v.number ? 1 : 0); break;
    default: break;
  }
}
std::string framed(const std::string& body) {
  std::string out;
  putU32(out, uint32_t(body.size()));
  return out + body;
}

}  // namespace

long takeFrame(const uint8_t* data, size_t size, std::string* body) {
  if (size < 4) return 0;
  const uint32_t n = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
  // Tested before the wait for more bytes, so an impossible length is refused from its first four
  // bytes. With length 5, 8 bytes give 0 and 9 bytes give 9.
  if (n == 0 || n > kMaxFrameBody) return -1;
  if (size - 4 < n) return 0;
  body->assign(reinterpret_cast<const char*>(data + 4), n);
  return long(n) + 4;
}

bool decodeRequest(const std::string& body, Request* out) {
  Reader r(body);
  *out = Request();
  if (!r.u8(&out->op) || !r.u32(&out->serial)) return false;
  switch (out->op) {
    case kOpCreate:
      if (!r.str(&out->name)) return false;
      break;
    case kOpLookup:
      if (!r.u32(&out->handle) || !r.str(&out->name)) return false;
      break;
    case kOpCallName:
    case kOpCallId: {
      if (!r.u32(&out->handle)) return false;
      if (out->op == kOpCallName) {
        if (!r.str(&out->name)) return false;
      } else {
        uint32_t id;
        if (!r.u32(&id)) return false;
        out->id = int32_t(id);
      }
      uint8_t count;
      // The count is bounded before resize, so the body cannot ask for more than kMaxArgs values.
      if (!r.u8(&count) || count > kMaxArgs) return false;
      out->args.resize(count);
      for (Value& v : out->args)
        if (!r.value(&v)) return false;
      break;
    }
    case kOpRelease:
      if (!r.u32(&out->handle)) return false;
      break;
    // Echo bytes are taken raw, with no length and NULs allowed; this leaves nothing over for
    // done() to check.
    case kOpEcho: return r.rest(&out->name);
    default: return false;
  }
  return r.done();
}

// Limits are not checked here: a string over kMaxString or more than kMaxArgs values makes a frame
// decodeRequest refuses.
std::string encodeRequest(const Request& q) {
  std::string b;
  b += char(q.op);
  putU32(b, q.serial);
  switch (q.op) {
    case kOpCreate: putStr(b, q.name); break;
    case kOpLookup:
      putU32(b, q.handle);
      putStr(b, q.name);
      break;
    case kOpCallName:
    case kOpCallId:
      putU32(b, q.handle);
      if (q.op == kOpCallName)
        putStr(b, q.name);
      else
        putU32(b, uint32_t(q.id));
      b += char(q.args.size());
      for (const Value& v : q.args) putValue(b, v);
      break;
    case kOpRelease: putU32(b, q.handle); break;
    case kOpEcho: b += q.name; break;
    default: break;
  }
  return framed(b);
}

bool decodeReply(const std::string& body, ReplyFrame* out) {
  Reader r(body);
  *out = ReplyFrame();
  if (!r.u8(&out->op) || !r.u32(&out->serial) || !r.u8(&out->code)) return false;
  if ((out->op & kReplyBit) == 0) return false;
  // 0x83 becomes 3, kOpCallName. A bare 0x80, the answer to an unusable frame, becomes 0 and
  // carries just an empty value after its code.
  const uint8_t op = out->op & ~kReplyBit;
  if (op == kOpEcho) return r.rest(&out->echo);
  if (!r.value(&out->value)) return false;
  if ((op == kOpCallName || op == kOpCallId) && !r.i16(&out->errorStatus)) return false;
  return r.done();
}

std::string encodeReply(const ReplyFrame& p) {
  std::string b;
  b += char(p.op);
  putU32(b, p.serial);
  b += char(p.code);
  const uint8_t op = p.op & ~kReplyBit;
  if (op == kOpEcho) {
    b += p.echo;
    return framed(b);
  }
  putValue(b, p.value);
  // Written whatever the code is, because decodeReply expects these two bytes after a failed call
  // too.
  if (op == kOpCallName || op == kOpCallId) {
    b += char(p.errorStatus & 0xFF);
    b += char((p.errorStatus >> 8) & 0xFF);
  }
  return framed(b);
}

}  // namespace autoipc
