// The address of a serial (dial-up) connection: comm port, line speed,
// modem and phone number. A serial connection definition fills it from its
// stored text; the comm channel copies it.
#pragma once

#include "platform/base/wintypes.h"

struct CAsyncAddress {
  static constexpr int kModemNameMax = 100;
  static constexpr int kPhoneNumberMax = 80;
  static constexpr int kExtraMax = 32;
  static constexpr UINT kDefaultPort = 1;
  static constexpr DWORD kDefaultSpeed = 9600;
  static constexpr DWORD kMinSpeed = 300;
  // The fastest speed the dial-up form offers; every speed it offers is
  // accepted as it stands.
  static constexpr DWORD kMaxSpeed = 115200;

  UINT port = kDefaultPort;  // 1 to 255: "COM%u"
  DWORD lineSpeed = kDefaultSpeed;
  char modemName[kModemNameMax + 1] = {};
  char phoneNumber[kPhoneNumberMax + 1] = {};
  int hasExtra = 0;
  char extra[kExtraMax + 1] = {};

  // Fills every field. A port whose low 8 bits are 0 becomes 1 and a speed
  // outside 300..115200 becomes 9600, each with an error trace. Texts are
  // cut to their fields; a null text gives an empty field (a null extra
  // clears the flag). Control characters never reach the fields: the phone
  // number and the modem's name end up in modem commands, where a CR or LF
  // would end the command early and start another.
  void validate(UINT portNumber, DWORD speed, LPCSTR modem, LPCSTR phone, LPCSTR extraText);
};

// Copies text into a field of room characters (plus the terminator),
// leaving out control characters; a null text gives an empty field.
void copyCommandText(char* field, int room, LPCSTR text);
// True when text has a character below 0x20 or 0x7F.
bool hasControlCharacter(LPCSTR text);
