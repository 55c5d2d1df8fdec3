// The answering side of the serial protocol on the far end of a
// pseudo-terminal (a direct cable): accepts the call, acknowledges polls,
// asks again for gaps, collects the messages it receives and can send
// messages and the hang-up packet of its own.
#pragma once

#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "connect/serial/asyncpacket.h"
#include "platform/base/profile.h"

class CPtyPeer {
 public:
  CPtyPeer() {
    char name[256];
    int master = -1;
    openpty(&master, &slave_, name, nullptr, nullptr);
    master_ = master;
    WritePrivateProfileStringA("Ports", "COM1", name, "tesmarin.ini");
    thread_ = std::thread([this] { run(); });
    writer_ = std::thread([this] { writeOut(); });
  }
  ~CPtyPeer() {
    stop_ = true;
    thread_.join();
    writer_.join();
    if (master_ >= 0) close(master_);
    close(slave_);
    WritePrivateProfileStringA("Ports", nullptr, nullptr, "tesmarin.ini");
  }
  // A message to the client, as data packets and a poll.
  void sendMessage(const std::vector<BYTE>& bytes) {
    std::lock_guard<std::mutex> hold(m_);
    putMessage(bytes, nextSeq_);
  }
  // A message of a call the line lost, numbered from first, with its poll:
  // sent when the next call comes, ahead of that call's accept.
  void sendBeforeAccept(const std::vector<BYTE>& bytes, WORD first) {
    std::lock_guard<std::mutex> hold(m_);
    stale_ = bytes;
    staleSeq_ = first;
  }
  void sendHangup() {
    std::lock_guard<std::mutex> hold(m_);
    put(CAsyncHangupPacket());
  }
  void hangUpPty() {
    std::lock_guard<std::mutex> hold(m_);
    int fd = master_;
    master_ = -1;
    usleep(50000);  // the reader and writer let go of it
    close(fd);
  }
  std::vector<std::vector<BYTE>> messages() {
    std::lock_guard<std::mutex> hold(m_);
    return messages_;
  }
  int dataPackets() const { return dataPackets_; }
  int hangups() const { return hangups_; }
  bool accepted() const { return accepted_; }

 private:
  void putMessage(const std::vector<BYTE>& bytes, WORD& seq) {
    std::vector<BYTE> wire = {BYTE(bytes.size() >> 8), BYTE(bytes.size())};
    wire.insert(wire.end(), bytes.begin(), bytes.end());
    for (size_t at = 0; at < wire.size(); at += kDataPacketMax) {
      CAsyncDataPacket p;
      p.subSession = 1;
      p.seq = seq;
      seq = WORD((seq + 1) % 4096);
      p.length = WORD(std::min<size_t>(kDataPacketMax, wire.size() - at));
      std::copy(wire.begin() + long(at), wire.begin() + long(at + p.length), p.data);
      put(p);
    }
    put(CAsyncSyncPacket(seq, 1));
  }
  // Frames go out from a thread of their own, so a full line never holds
  // up the reading side.
  void put(const CAsyncPacket& p) {
    BYTE frame[kFrameBufferSize];
    int n = p.buildFrame(frame);
    std::lock_guard<std::mutex> hold(outLock_);
    out_.insert(out_.end(), frame, frame + n);
  }
  void writeOut() {
    while (!stop_) {
      std::vector<BYTE> chunk;
      {
        std::lock_guard<std::mutex> hold(outLock_);
        chunk.swap(out_);
      }
      if (chunk.empty()) {
        usleep(2000);
        continue;
      }
      size_t done = 0;
      while (done < chunk.size() && !stop_) {
        int fd = master_;
        if (fd < 0) break;
        struct pollfd p = {fd, POLLOUT, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        ssize_t w = write(fd, chunk.data() + done, chunk.size() - done);
        if (w > 0) done += size_t(w);
      }
    }
  }
  void run() {
    CFrameAssembler a;
    while (!stop_) {
      int fd = master_;
      if (fd < 0) return;
      struct pollfd p = {fd, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0 || !(p.revents & POLLIN)) continue;
      BYTE buffer[2048];
      ssize_t n = read(fd, buffer, sizeof buffer);
      for (ssize_t i = 0; i < n; ++i) {
        if (a.feed(buffer[i]) != 0 || a.checkCrc() != 0) continue;
        WORD id;
        CAsyncPacket* packet = parsePacket(a.frame(), a.frameLength(), &id);
        if (packet) handle(*packet);
        delete packet;
      }
    }
  }
  void handle(const CAsyncPacket& packet) {
    std::lock_guard<std::mutex> hold(m_);
    switch (packet.type) {
      case 'C':
        if (!stale_.empty()) putMessage(stale_, staleSeq_);
        stale_.clear();
        accepted_ = true;
        put(CAsyncAcceptCallPacket());
        break;
      case 'H': ++hangups_; break;
      case 'S': put(CAsyncAckPacket(expected_, 1)); break;
      case 'D': {
        auto& d = static_cast<const CAsyncDataPacket&>(packet);
        if (d.seq != expected_) {
          if (!nakSent_) put(CAsyncNakPacket(expected_, 1));
          nakSent_ = true;
          break;
        }
        nakSent_ = false;
        ++dataPackets_;
        expected_ = WORD((expected_ + 1) % 4096);
        wire_.insert(wire_.end(), d.data, d.data + d.length);
        while (wire_.size() >= 2) {
          size_t length = size_t(wire_[0] << 8 | wire_[1]);
          if (wire_.size() < length + 2) break;
          messages_.emplace_back(wire_.begin() + 2, wire_.begin() + long(length + 2));
          wire_.erase(wire_.begin(), wire_.begin() + long(length + 2));
        }
        break;
      }
      default: break;
    }
  }

  std::atomic<int> master_{-1};
  int slave_ = -1;
  std::thread thread_, writer_;
  std::mutex outLock_;
  std::vector<BYTE> out_;
  std::atomic<bool> stop_{false}, accepted_{false};
  std::atomic<int> dataPackets_{0}, hangups_{0};
  std::mutex m_;
  WORD expected_ = 0, nextSeq_ = 0;
  bool nakSent_ = false;
  std::vector<BYTE> wire_;
  std::vector<std::vector<BYTE>> messages_;
  std::vector<BYTE> stale_;
  WORD staleSeq_ = 0;
};
