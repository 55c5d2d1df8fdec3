/*
 * Reads a leading decimal number from a text, clamped to the range of int.
 */
#include "internet/decimal.h"

#include <climits>
#include <cstring>

int decimalValue(const char* text) { return text ? decimalValue(text, strlen(text)) : 0; }

int decimalValue(const char* text, size_t length) {
  size_t i = 0;
  while (i < length && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < length && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Held at 2147483648, one above INT_MAX: further digits cannot overflow the product, and a
    // negative text can still reach INT_MIN.
    if (value > (long long)INT_MAX + 1) value = (long long)INT_MAX + 1;
  }
  if (negative) return value > INT_MAX ? INT_MIN : (int)-value;
  return value > INT_MAX ? INT_MAX : (int)value;
}
