// Small readers of the stored forms of server addresses.
#pragma once

#include "platform/mfc/cstring.h"

// The longest name field kept.
constexpr int kAddressFieldMax = 63;

// 1 when every character is a decimal digit or a letter a to f (either
// case); an empty text gives 1.
int isHexString(LPCSTR text);

// Reads one comma-separated field into name (at most 63 characters; a
// longer field is cut, and its rest skipped). Returns the position after
// the field and its comma; null text reads an empty field.
LPCSTR readAddressField(LPCSTR text, CString& name);
