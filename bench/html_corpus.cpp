/*
 * Loads the regular .html files below a documentation folder into memory on first use and hands
 * out the same vector from then on. A recursive walk gathers the paths, the static's initializer
 * reads them, and a generated page fills in when the walk finds nothing. Asking for the byte total
 * triggers the loading too.
 */
#include "bench/html_corpus.h"

#include <dirent.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace {

void collect(const std::string& dir, std::vector<std::string>& out) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string path = dir + "/" + name;
    struct stat st;
    // lstat does not follow symbolic links, so linked folders cannot lead the recursion into a
    // loop.
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) collect(path, out);
    else if (S_ISREG(st.st_mode) && name.size() > 5 && name.substr(name.size() - 5) == ".html") out.push_back(path);
  }
  closedir(d);
}

}  // namespace

const std::vector<std::string>& corpus() {
  static std::vector<std::string> pages = [] {
    std::vector<std::string> files;
    collect("/usr/share/doc", files);
    std::vector<std::string> out;
    for (const auto& f : files) {
      std::ifstream in(f, std::ios::binary);
      std::stringstream b;
      b << in.rdbuf();
      out.push_back(b.str());
    }
    if (out.empty()) {
      std::string page = "<html><title>t</title><body>";
      for (int i = 0; i < 2000; ++i) page += "<p>Some <b>text</b> with <a href=\"x.html\">a link</a> &amp; more.\n";
      out.push_back(page + "</body></html>");
    }
    return out;
  }();
  return pages;
}

size_t corpusBytes() {
  size_t n = 0;
  for (const auto& p : corpus()) n += p.size();
  return n;
}
