// Fontconfig's matches kept in the home folder: a later run draws the same
// text without loading fontconfig's configuration, and a kept file that no
// longer fits (another configuration, another font file, damage) is matched
// afresh with the same result.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/temp_home.h"

namespace {

// The probe's output: its text lines, and whether it loaded the configuration.
struct Probe {
  std::string text;
  bool configured = false;
};

Probe runProbe(const std::string& home) {
  const std::string command = "TESMARIN_HOME='" + home + "' TESMARIN_NO_DISPLAY=1 '" FONT_PROBE "'";
  Probe p;
  FILE* out = popen(command.c_str(), "r");
  if (!out) return p;
  char line[512];
  while (fgets(line, sizeof line, out)) {
    std::string l(line);
    if (l.rfind("text ", 0) == 0) p.text += l;
    if (l == "work fonts configured\n") p.configured = true;
  }
  EXPECT_EQ(pclose(out), 0);
  return p;
}

std::string readFile(const std::string& path) {
  const std::vector<unsigned char> bytes = tmtest::readFile(path);
  return std::string(bytes.begin(), bytes.end());
}

void writeFile(const std::string& path, const std::string& text) {
  tmtest::writeFile(path, std::vector<unsigned char>(text.begin(), text.end()));
}

TEST(FontMatches, AKeptMatchDrawsTheSameWithoutFontconfigsConfiguration) {
  const std::string home = tmtest::makeTempDir("fontmatch");
  const std::string kept = home + "/fontmatch.cache";
  const Probe first = runProbe(home);
  ASSERT_FALSE(first.text.empty());
  EXPECT_TRUE(first.configured);
  const std::string made = readFile(kept);
  ASSERT_NE(made.find("DejaVu Sans|b\t"), std::string::npos) << made;

  const Probe again = runProbe(home);
  EXPECT_FALSE(again.configured);
  EXPECT_EQ(again.text, first.text);

  // What no longer fits is matched afresh, and drawn the same.
  const size_t firstLineEnd = made.find('\n');
  std::string otherFontFile = made;
  for (size_t at = otherFontFile.find("\n"); at != std::string::npos && at + 1 < otherFontFile.size();
       at = otherFontFile.find("\n", at + 1)) {
    const size_t tab = otherFontFile.find('\t', at);
    if (tab != std::string::npos) otherFontFile.insert(tab + 1, "1");  // another time of the font file
  }
  const struct {
    const char* what;
    std::string file;
  } stale[] = {
      {"another configuration", "v0 elsewhere" + made.substr(firstLineEnd)},
      {"another font file", otherFontFile},
      {"damaged", "\x01\x02 not a kept file\n\tDejaVu Sans|\t:file=\n"},
      {"empty", ""},
  };
  for (const auto& c : stale) {
    writeFile(kept, c.file);
    const Probe p = runProbe(home);
    EXPECT_TRUE(p.configured) << c.what;
    EXPECT_EQ(p.text, first.text) << c.what;
    EXPECT_FALSE(runProbe(home).configured) << c.what << ": the match is kept again";
  }
}

}  // namespace
