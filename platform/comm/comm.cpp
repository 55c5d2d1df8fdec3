/*
 * Drives a serial device through termios, poll and modem-line ioctls, with profile keys naming the
 * device and a text file for the lines a pseudo-terminal lacks. open comes first: it takes the
 * lock, probes for modem lines and creates the eventfd through which wake interrupts waitFor.
 * setState then sets the raw format, and bytes move through readSome and writeSome. A wake stays
 * pending until clearWake, so a caller that means to go on waiting must clear it first.
 */
#include "platform/comm/comm.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "platform/base/fsname.h"
#include "platform/base/profile.h"

namespace {
const char* const kIni = "tesmarin.ini";

speed_t speedCode(DWORD baud) {
  switch (baud) {
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    // 0 is B0 in termios, which means hang up, so it can mark an unsupported speed; setState and
    // setBaud refuse it.
    default: return 0;
  }
}
}  // namespace

BOOL commSpeedSupported(DWORD baud) { return speedCode(baud) != 0; }

std::string CCommPort::deviceOf(UINT port) {
  char key[16], value[512];
  std::snprintf(key, sizeof key, "COM%u", port);
  GetPrivateProfileStringA("Ports", key, "", value, sizeof value, kIni);
  if (value[0]) return value;
  // Ports count from 1 and devices from 0, so port 3 gives /dev/ttyS2. Port 0 also gives
  // /dev/ttyS0, as subtracting would wrap the unsigned number.
  std::snprintf(value, sizeof value, "/dev/ttyS%u", port ? port - 1 : 0);
  return value;
}

std::string CCommPort::linesFileOf(UINT port) {
  char key[24], value[512];
  std::snprintf(key, sizeof key, "COM%uLines", port);
  GetPrivateProfileStringA("Ports", key, "", value, sizeof value, kIni);
  return value;
}

BOOL CCommPort::open(UINT port, DWORD* error) {
  close();
  std::string device = deviceOf(port);
  // O_NONBLOCK keeps the open from waiting for carrier and stays set for the transfers; O_NOCTTY
  // keeps the line from becoming the program's controlling terminal.
  int fd = fsOpen(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *error = errno == ENOENT || errno == ENODEV || errno == ENXIO ? kCommErrorNotFound
             : errno == EBUSY || errno == EACCES                  ? kCommErrorAccessDenied
                                                                  : kCommErrorOther;
    return FALSE;
  }
  // One program at a time, as a comm port is opened without sharing.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    *error = kCommErrorAccessDenied;
    return FALSE;
  }
  struct termios t;
  if (tcgetattr(fd, &t) != 0) {
    ::close(fd);
    *error = kCommErrorNotFound;
    return FALSE;
  }
  int lines = 0;
  // Only the success of the call matters: a pseudo-terminal refuses TIOCMGET, and isTty_ then
  // keeps DTR, RTS, modem status, flow control and error counts away from the driver.
  isTty_ = ioctl(fd, TIOCMGET, &lines) == 0;
  fd_ = fd;
  wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  lines_ = linesFileOf(port);
  haveCounts_ = false;
  takeErrors();  // counts start from the open
  return TRUE;
}

void CCommPort::close() {
  if (fd_ >= 0) {
    flock(fd_, LOCK_UN);
    ::close(fd_);
  }
  if (wakeFd_ >= 0) ::close(wakeFd_);
  // Back to -1 so that closing again, from open or the destructor, cannot close a descriptor
  // number the system has since given to something else.
  fd_ = wakeFd_ = -1;
}

BOOL CCommPort::setState(DWORD baud, BOOL ctsFlow) {
  speed_t code = speedCode(baud);
  struct termios t;
  if (fd_ < 0 || !code || tcgetattr(fd_, &t) != 0) return FALSE;
  cfmakeraw(&t);
  t.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
  t.c_cflag |= CS8 | CREAD | CLOCAL;
  if (ctsFlow && isTty_) t.c_cflag |= CRTSCTS;
  t.c_iflag &= ~(IXON | IXOFF | IXANY);
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  cfsetispeed(&t, code);
  cfsetospeed(&t, code);
  if (tcsetattr(fd_, TCSANOW, &t) != 0) return FALSE;
  baud_ = baud;
  return TRUE;
}

BOOL CCommPort::setBaud(DWORD baud) {
  speed_t code = speedCode(baud);
  struct termios t;
  if (fd_ < 0 || !code || tcgetattr(fd_, &t) != 0) return FALSE;
  cfsetispeed(&t, code);
  cfsetospeed(&t, code);
  if (tcsetattr(fd_, TCSANOW, &t) != 0) return FALSE;
  baud_ = baud;
  return TRUE;
}

BOOL CCommPort::setDtr(BOOL on) {
  if (fd_ < 0) return FALSE;
  if (isTty_) {
    int bit = TIOCM_DTR;
    return ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit) == 0;
  }
  if (!lines_.empty()) {
    std::ofstream out(fsPath(lines_ + ".dtr"), std::ios::trunc);
    out << (on ? "DTR=1\n" : "DTR=0\n");
  }
  return TRUE;
}

BOOL CCommPort::setRts(BOOL on) {
  if (fd_ < 0) return FALSE;
  if (!isTty_) return TRUE;
  int bit = TIOCM_RTS;
  return ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit) == 0;
}

BOOL CCommPort::modemStatus(BOOL* dcd, BOOL* cts) {
  if (fd_ < 0) return FALSE;
  if (isTty_) {
    int bits = 0;
    if (ioctl(fd_, TIOCMGET, &bits) != 0) return FALSE;
    *dcd = (bits & TIOCM_CAR) != 0;
    *cts = (bits & TIOCM_CTS) != 0;
    return TRUE;
  }
  *dcd = *cts = TRUE;
  if (lines_.empty()) return TRUE;
  std::ifstream in(fsPath(lines_));
  std::string word;
  // Only the exact words DCD=0 and CTS=0 lower a line; other words, or a file that cannot be
  // opened, leave both up.
  while (in >> word) {
    if (word == "DCD=0") *dcd = FALSE;
    if (word == "CTS=0") *cts = FALSE;
  }
  return TRUE;
}

BOOL CCommPort::purgeRx() { return fd_ >= 0 && tcflush(fd_, TCIFLUSH) == 0; }
BOOL CCommPort::purgeTx() { return fd_ >= 0 && tcflush(fd_, TCOFLUSH) == 0; }

BOOL CCommPort::rxCount(DWORD* count) {
  int n = 0;
  if (fd_ < 0 || ioctl(fd_, FIONREAD, &n) != 0) return FALSE;
  *count = DWORD(n);
  return TRUE;
}

void CCommPort::wake() {
  if (wakeFd_ < 0) return;
  uint64_t one = 1;
  ssize_t n = ::write(wakeFd_, &one, sizeof one);
  (void)n;
}

void CCommPort::clearWake() {
  if (wakeFd_ < 0) return;
  uint64_t value;
  ssize_t n = ::read(wakeFd_, &value, sizeof value);
  (void)n;
}

int CCommPort::waitFor(bool readable, DWORD timeoutMs) {
  if (fd_ < 0) return kCommFailed;
  struct pollfd p[2] = {{fd_, short(readable ? POLLIN : POLLOUT), 0}, {wakeFd_, POLLIN, 0}};
  int timeout = timeoutMs == INFINITE ? -1 : int(timeoutMs);
  for (;;) {
    int n = poll(p, 2, timeout);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return kCommFailed;
    if (n == 0) return kCommTimedOut;
    // The wake is looked at first, so it wins over data that is ready at the same moment; the data
    // stays for a later wait. Readiness in turn comes before POLLHUP, so bytes sent before a
    // hang-up can still be read.
    if (p[1].revents) return kCommWoken;
    if (p[0].revents & (POLLIN | POLLOUT)) return kCommReady;
    if (p[0].revents & POLLHUP) return kCommHungUp;
    return kCommFailed;
  }
}

long CCommPort::readSome(BYTE* buffer, DWORD length) {
  ssize_t n = ::read(fd_, buffer, length);
  if (n < 0) return errno == EAGAIN ? 0 : -1;
  return n == 0 ? -1 : long(n);  // end of file: the other side is gone
}

long CCommPort::writeSome(const BYTE* buffer, DWORD length) {
  ssize_t n = ::write(fd_, buffer, length);
  if (n < 0) return errno == EAGAIN ? 0 : -1;
  return long(n);
}

CommErrors CCommPort::takeErrors() {
  CommErrors e;
  struct serial_icounter_struct c;
  if (fd_ < 0 || !isTty_ || ioctl(fd_, TIOCGICOUNT, &c) != 0) return e;
  using U = unsigned long;
  const U now[4] = {U(c.overrun) + U(c.buf_overrun), U(c.frame), U(c.parity), U(c.brk)};
  // The driver's counts may have run before the open, so the first reading is only a baseline.
  // With 7 overruns then and 9 now, this call reports 2 and the next one counts from 9.
  if (haveCounts_) {
    e.overrun = now[0] - counted_[0];
    e.frame = now[1] - counted_[1];
    e.parity = now[2] - counted_[2];
    e.brk = now[3] - counted_[3];
  }
  for (int i = 0; i < 4; ++i) counted_[i] = now[i];
  haveCounts_ = true;
  return e;
}

BOOL commSetThreadPriority(int priority) {
  // Each step is worth 5 nice levels with the sign turned, since a lower nice value gets more
  // processor time: 2 gives -10 and -2 gives 10. A priority of 5 would give -25 and is held at
  // -20.
  int nice = priority >= 15 ? -20 : priority <= -15 ? 19 : -5 * priority;
  if (nice > 19) nice = 19;
  if (nice < -20) nice = -20;
  // Linux keeps a nice value per thread, so passing the thread id changes the caller alone.
  return setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), nice) == 0;
}
