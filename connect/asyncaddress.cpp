/*
 * Makes raw connection values fit for use as an address: numbers out of range are replaced by
 * defaults, and texts are filtered and cut to their fields.
 */
#include "connect/asyncaddress.h"

#include "connect/asynctrace.h"

bool hasControlCharacter(LPCSTR text) {
  if (!text) return false;
  // Read as unsigned, since bytes from 0x80 up would be negative where char is signed and count as
  // control characters.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
    if (*p < 0x20 || *p == 0x7F) return true;
  return false;
}

void copyCommandText(char* field, int room, LPCSTR text) {
  int n = 0;
  if (text) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p && n < room; ++p)
      if (*p >= 0x20 && *p != 0x7F) field[n++] = char(*p);
  }
  field[n] = '\0';
}

void CAsyncAddress::validate(UINT portNumber, DWORD speed, LPCSTR modem, LPCSTR phone, LPCSTR extraText) {
  // Only the low byte counts: 256 has 0 there and becomes port 1, while 257 is stored as 1 without
  // a trace.
  if ((portNumber & 0xFF) == 0) {
    asyncTraceError("Port num range error: %u", portNumber);
    portNumber = kDefaultPort;
  }
  port = portNumber & 0xFF;
  if (speed < kMinSpeed || speed > kMaxSpeed) {
    asyncTraceError("Line speed range error: %lu", static_cast<unsigned long>(speed));
    speed = kDefaultSpeed;
  }
  lineSpeed = speed;
  copyCommandText(modemName, kModemNameMax, modem);
  copyCommandText(phoneNumber, kPhoneNumberMax, phone);
  hasExtra = extraText ? 1 : 0;
  copyCommandText(extra, kExtraMax, extraText);
}
