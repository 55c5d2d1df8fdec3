// Fontconfig's matches and the fonts' advances kept in the home folder: a
// later run draws the same text without loading fontconfig's configuration
// or measuring every glyph, and what no longer fits (another configuration,
// font file or library, damage) is matched or measured afresh, the same.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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

TEST(FontMatches, KeptMatchesAndAdvancesDrawTheSameAsWorkDoneAfresh) {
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

  // What no longer fits is matched or measured afresh, drawn the same and
  // kept again as it was.
  auto eachEntry = [&made](const char* prefix, const std::string& change) {
    std::string file = made;
    for (size_t at = file.find('\n'); at != std::string::npos && at + 1 < file.size(); at = file.find('\n', at + 1)) {
      const size_t tab = file.find('\t', at);
      if (file.compare(at + 1, std::strlen(prefix), prefix) == 0 && tab != std::string::npos)
        file.insert(tab + 1, change);
    }
    return file;
  };
  const struct {
    const char* what;
    std::string file;
    bool matchedAfresh;
  } stale[] = {
      {"another configuration", "v0 elsewhere" + made.substr(made.find('\n')), true},
      {"another font file", eachEntry("DejaVu", "1"), true},
      {"advances of other libraries", eachEntry("advances ", "0"), false},
      {"advances cut short", made.substr(0, made.rfind(' ')) + "\n", false},
      {"damaged", "\x01\x02 not a kept file\n\tDejaVu Sans|\t:file=\n", true},
      {"empty", "", true},
  };
  for (const auto& c : stale) {
    writeFile(kept, c.file);
    const Probe p = runProbe(home);
    EXPECT_EQ(p.configured, c.matchedAfresh) << c.what;
    EXPECT_EQ(p.text, first.text) << c.what;
    EXPECT_EQ(readFile(kept), made) << c.what;
  }
}

}  // namespace
