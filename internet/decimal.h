// The run-time library's decimal conversion as pages and addresses use it:
// leading blanks, an optional sign, then digits up to the first non-digit;
// 0 when there are none. Out-of-range values saturate instead of being
// undefined, since the text comes from outside.
#pragma once

#include <cstddef>

int decimalValue(const char* text);
int decimalValue(const char* text, size_t length);
