// The program's own help file: plain text, topics introduced by a line
// "[topic N]" (N the help context), then "title=" and "keywords=" lines
// (keywords separated by ';'), then the topic's text up to the next topic.
// Lines before the first topic and lines starting with ';' there are
// comments.
#pragma once

#include <string>
#include <vector>

struct HelpTopic {
  unsigned long context = 0;
  std::string title;
  std::vector<std::string> keywords;
  std::string text;
};

struct HelpFile {
  std::vector<HelpTopic> topics;

  const HelpTopic* find(unsigned long context) const;
  // The topic whose keyword equals the key, case ignored.
  const HelpTopic* findKeyword(const std::string& key) const;
  // Every keyword with its topic, sorted, case ignored.
  std::vector<std::pair<std::string, const HelpTopic*>> keywordIndex() const;
};

// Reads any bytes: unknown lines are text, a bad topic number ends nothing.
HelpFile parseHelpFile(const std::string& bytes);
// False when the file cannot be read.
bool loadHelpFile(const std::string& path, HelpFile* out);
