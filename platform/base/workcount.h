// Counts of the costly work the platform does (files parsed, fonts made,
// bitmaps loaded), by kind and key, so that a benchmark can show that the
// program does none of it twice.
#pragma once

#include <string>
#include <vector>

void platformCountWork(const char* kind, const std::string& key);

struct PlatformWorkCount {
  std::string kind;
  std::string key;
  int count;
};
std::vector<PlatformWorkCount> platformWorkCounts();
void platformResetWorkCounts();
