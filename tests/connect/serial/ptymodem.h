// A Hayes-style modem on the far side of a pseudo-terminal, for the comm
// channel's tests: answers each AT command line, can split its answers
// across writes, and drives carrier detect and clear-to-send through the
// port's lines file.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/home.h"
#include "platform/base/profile.h"

class CPtyModem {
 public:
  CPtyModem() {
    char name[256];
    openpty(&master_, &slave_, name, nullptr, nullptr);
    slaveName_ = name;
    lines_ = platformHomePath("com1.lines");
    setLines(true, true);
    WritePrivateProfileStringA("Ports", "COM1", slaveName_.c_str(), "tesmarin.ini");
    WritePrivateProfileStringA("Ports", "COM1Lines", lines_.c_str(), "tesmarin.ini");
    // Started last: run() returns at once if master_ is still negative.
    thread_ = std::thread([this] { run(); });
  }
  ~CPtyModem() {
    stop_ = true;
    // Joined before the descriptors close, so run() never polls a closed one here. It sees stop_
    // within about 20 ms, unless it is still sending a split answer.
    thread_.join();
    if (master_ >= 0) close(master_);
    close(slave_);
    // A null key removes the whole Ports section, so the next test does not find this terminal.
    WritePrivateProfileStringA("Ports", nullptr, nullptr, "tesmarin.ini");
  }
  void setLines(bool dcd, bool cts) {
    // The file is rewritten whole, so both signals are given each time, for example "DCD=1 CTS=0".
    std::ofstream(lines_, std::ios::trunc) << (dcd ? "DCD=1" : "DCD=0") << ' ' << (cts ? "CTS=1" : "CTS=0") << '\n';
  }
  // The answer to a command (its text up to the CR); "" answers nothing.
  void answer(const std::string& command, const std::string& reply) {
    std::lock_guard<std::mutex> hold(m_);
    replies_[command] = reply;
  }
  // Answers go out in two writes, this far apart.
  void splitAnswers(int ms) { splitMs_ = ms; }
  void sendRaw(const std::string& bytes) {
    std::lock_guard<std::mutex> hold(writeLock_);
    ssize_t n = write(master_, bytes.data(), bytes.size());
    (void)n;
  }
  // The other end goes away.
  void hangUpPty() {
    // The lock waits for a write in progress, and later writes find -1 and simply fail.
    std::lock_guard<std::mutex> hold(writeLock_);
    int fd = master_;
    master_ = -1;
    close(fd);
  }
  std::vector<std::string> commands() {
    std::lock_guard<std::mutex> hold(m_);
    return commands_;
  }
  std::string received() {
    std::lock_guard<std::mutex> hold(m_);
    return data_;
  }
  bool online() const { return online_; }

 private:
  void run() {
    // Kept across reads, so a command that arrives in pieces is joined until its CR.
    std::string line;
    while (!stop_) {
      int fd = master_;
      if (fd < 0) return;
      struct pollfd p = {fd, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0 || !(p.revents & POLLIN)) continue;
      char buffer[512];
      ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0) continue;
      for (ssize_t i = 0; i < n; ++i) {
        char c = buffer[i];
        // Tested for each byte, so whatever follows the dial command's CR in the same read already
        // counts as data. online_ is not cleared again: later AT commands land in data_
        // unanswered.
        if (online_) {
          std::lock_guard<std::mutex> hold(m_);
          data_ += c;
          continue;
        }
        if (c != '\r') {
          line += c;
          continue;
        }
        handle(line);
        line.clear();
      }
    }
  }
  void handle(const std::string& command) {
    std::string reply;
    {
      std::lock_guard<std::mutex> hold(m_);
      // A lone CR, such as one sent ahead of a command, is neither recorded nor answered.
      if (command.empty()) return;
      commands_.push_back(command);
      // The whole line must match, and a reply set by the test wins over the defaults below, even
      // an empty one.
      auto it = replies_.find(command);
      if (it != replies_.end()) {
        reply = it->second;
      } else if (command.rfind("ATD", 0) == 0) {
        reply = "\r\nCONNECT 9600\r\n";
      } else if (command == "ATZ") {
        // A digit answer, unlike the worded defaults, so a reader has to expect the numeric form
        // after ATZ.
        reply = "0\r";
      } else {
        reply = "\r\nOK\r\n";
      }
    }
    if (reply.empty()) return;
    // "\r\nOK\r\n" goes out as "\r\nO" and then "K\r\n", which leaves the reader with an
    // incomplete answer in between. "0\r" is too short and goes out whole.
    if (splitMs_ && reply.size() > 2) {
      sendRaw(reply.substr(0, 3));
      usleep(useconds_t(splitMs_) * 1000);
      sendRaw(reply.substr(3));
    } else {
      sendRaw(reply);
    }
    // Set after the answer is written, but before this thread reads again, so the caller's first
    // bytes after CONNECT are taken as data.
    if (reply.find("CONNECT") != std::string::npos) online_ = true;
  }

  int master_ = -1, slave_ = -1;
  std::string slaveName_, lines_;
  std::thread thread_;
  std::atomic<bool> stop_{false}, online_{false};
  // m_ guards replies_, commands_ and data_; writeLock_ guards writing to the master. handle()
  // releases m_ before it sends, so a split answer's pause does not block commands() or
  // received().
  std::mutex m_, writeLock_;
  std::map<std::string, std::string> replies_;
  std::vector<std::string> commands_;
  std::string data_;
  std::atomic<int> splitMs_{0};
};
