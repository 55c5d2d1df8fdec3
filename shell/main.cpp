/*
 * Prints the program's name and version, then returns 0.
 */
#include <cstdio>

#ifndef TESMARIN_VERSION
#define TESMARIN_VERSION "0"
#endif

int main() {
  printf("Tesmarin %s\n", TESMARIN_VERSION);
  return 0;
}
