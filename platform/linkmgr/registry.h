// A small registry over a file in the program's home folder
// ("registry.ini"): one section per key, one line per value. Keys below
// HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER; REG_DWORD and REG_SZ values.
#pragma once

#include "platform/base/kernel.h"
#include "platform/base/wintypes.h"

#define REG_NONE 0
#define REG_SZ 1
#define REG_DWORD 4
#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_READ 0x20019
#define KEY_WRITE 0x20006
#define KEY_ALL_ACCESS 0xF003F
#define REG_OPTION_NON_VOLATILE 0
#define REG_CREATED_NEW_KEY 1
#define REG_OPENED_EXISTING_KEY 2
#define ERROR_MORE_DATA 234

typedef LONG LSTATUS;

LSTATUS RegOpenKeyExA(HKEY root, LPCSTR subKey, DWORD options, DWORD access, HKEY* result);
LSTATUS RegCreateKeyExA(HKEY root, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options,
                        DWORD access, void* security, HKEY* result, DWORD* disposition);
// type and data may be NULL; *size is the buffer size in, the value's size out.
LSTATUS RegQueryValueExA(HKEY key, LPCSTR name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size);
LSTATUS RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
LSTATUS RegDeleteValueA(HKEY key, LPCSTR name);
LSTATUS RegCloseKey(HKEY key);
