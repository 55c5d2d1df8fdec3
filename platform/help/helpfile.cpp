/*
 * Turns the text of a help file into topics and looks them up by context number or keyword.
 * parseHelpFile goes line by line, adding text to the topic whose header came last; loadHelpFile
 * only fetches the bytes for it. The lookups return pointers into the file's own topics, so the
 * HelpFile must outlive them and its topics must stay unchanged.
 */
#include "platform/help/helpfile.h"

#include <strings.h>

#include <cstring>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/base/fsname.h"

namespace {

std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return std::string();
  size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

bool startsWith(const std::string& s, const char* prefix) { return s.compare(0, strlen(prefix), prefix) == 0; }

// "[topic N]": the context, or false.
bool topicHeader(const std::string& line, unsigned long* context) {
  std::string t = trim(line);
  if (!startsWith(t, "[topic ") || t.back() != ']') return false;
  // Skips the 7 characters of the prefix and drops the bracket: "[topic 12]" is 10 long, so 2
  // characters from position 7 give "12". "[topic ]" leaves nothing and is refused.
  std::string number = trim(t.substr(7, t.size() - 8));
  if (number.empty() || number.size() > 10 || number.find_first_not_of("0123456789") != std::string::npos) return false;
  *context = strtoul(number.c_str(), nullptr, 10);
  return true;
}

}  // namespace

const HelpTopic* HelpFile::find(unsigned long context) const {
  for (const HelpTopic& t : topics)
    if (t.context == context) return &t;
  return nullptr;
}

const HelpTopic* HelpFile::findKeyword(const std::string& key) const {
  for (const HelpTopic& t : topics)
    for (const std::string& k : t.keywords)
      if (strcasecmp(k.c_str(), key.c_str()) == 0) return &t;
  return nullptr;
}

std::vector<std::pair<std::string, const HelpTopic*>> HelpFile::keywordIndex() const {
  std::vector<std::pair<std::string, const HelpTopic*>> out;
  for (const HelpTopic& t : topics)
    for (const std::string& k : t.keywords) out.emplace_back(k, &t);
  // The sort is stable, so equal keywords stay in file order and the erase below keeps the row of
  // the earliest topic.
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& a, const auto& b) { return strcasecmp(a.first.c_str(), b.first.c_str()) < 0; });
  // A keyword several topics share is one row: it leads to the first of them.
  out.erase(std::unique(out.begin(), out.end(),
                        [](const auto& a, const auto& b) { return strcasecmp(a.first.c_str(), b.first.c_str()) == 0; }),
            out.end());
  return out;
}

HelpFile parseHelpFile(const std::string& bytes) {
  HelpFile file;
  std::istringstream in(bytes);
  std::string line;
  HelpTopic* current = nullptr;
  bool inHeader = false;  // the title and keyword lines right after "[topic N]"
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    unsigned long context;
    if (topicHeader(line, &context)) {
      file.topics.emplace_back();
      // Taken anew for each topic, since adding one may move those before it.
      current = &file.topics.back();
      current->context = context;
      inHeader = true;
      continue;
    }
    if (!current) continue;  // comments before the first topic
    if (inHeader && startsWith(line, "title=")) {
      current->title = trim(line.substr(6));
      continue;
    }
    if (inHeader && startsWith(line, "keywords=")) {
      std::stringstream words(line.substr(9));
      std::string word;
      // "a; b;;c" gives a, b and c; a second keywords line adds to the list.
      while (std::getline(words, word, ';'))
        if (!trim(word).empty()) current->keywords.push_back(trim(word));
      continue;
    }
    // Blank lines before the text are dropped without ending the header, so a title after them
    // still counts. The first other line ends it, and a later "title=" is plain text.
    if (inHeader && trim(line).empty() && current->text.empty()) continue;
    inHeader = false;
    current->text += line;
    current->text += '\n';
  }
  for (HelpTopic& t : file.topics)
    while (!t.text.empty() && (t.text.back() == '\n' || t.text.back() == ' ')) t.text.pop_back();
  return file;
}

bool loadHelpFile(const std::string& path, HelpFile* out) {
  std::ifstream f(fsPath(path), std::ios::binary);
  if (!f) return false;
  std::ostringstream bytes;
  // An empty file yields no topics, yet the load still succeeds; *out is left alone only when the
  // file cannot be opened.
  bytes << f.rdbuf();
  *out = parseHelpFile(bytes.str());
  return true;
}
