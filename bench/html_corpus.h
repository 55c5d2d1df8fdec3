// The pages the web benchmarks read: the HTML documentation Debian installs
// under /usr/share/doc, or one generated page when there is none.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

const std::vector<std::string>& corpus();
size_t corpusBytes();
