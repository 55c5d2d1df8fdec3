/*
 * Logs a call and starts the dialler for it without waiting. A number with control characters is
 * refused before either step; a log that cannot be opened does not stop the call.
 */
#include "platform/phone/phone.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/base/fsname.h"
#include "platform/base/home.h"
#include "platform/base/kernel.h"

namespace {

bool hasControl(const std::string& text) {
  // Without the cast, bytes from 0x80 up would be negative where char is signed and would count as
  // control characters.
  for (char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
  return false;
}

// The other fields go into the log on one line whatever they hold.
std::string oneLine(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  return out;
}

}  // namespace

std::string phoneCallLogPath() { return platformHomePath("calls.log"); }

LONG platformRequestMakeCall(const std::string& dialler, const std::string& number, const std::string& application,
                             const std::string& calledParty, const std::string& comment) {
  // The dialler gets the number unchanged, so it is refused here and not cleaned like the other
  // fields; a tab or newline in it would also break the log line.
  if (hasControl(number)) return kDialBadAddress;
  const std::string line =
      number + "\t" + oneLine(application) + "\t" + oneLine(calledParty) + "\t" + oneLine(comment) + "\n";
  int fd = fsOpen(phoneCallLogPath().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) {
    ssize_t written = write(fd, line.data(), line.size());
    (void)written;
    close(fd);
  }
  // A number starting with '-' is still only the one argument the dialler reads.
  const char* argv[] = {dialler.c_str(), number.c_str(), nullptr};
  HANDLE process = platformStartProcess(argv, nullptr, nullptr);
  if (!process) return kDialNoRecipient;
  CloseHandle(process);
  return kDialAccepted;
}
