/*
 * Checks how modem texts and settings turn into usable values: escape sequences become control
 * bytes, modem files yield names, sections of tesmarin.ini yield a profile, and a modem's replies
 * become result codes with a speed. The tests for files and settings write their input first and
 * load afterwards, because the loads read it back from disk. Table rows carry the input and the
 * wanted result, and a failing row prints its input.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "connect/serial/asyncchannel.h"
#include "connect/serial/modemdb.h"
#include "platform/base/home.h"
#include "platform/base/profile.h"
#include "tests/support/temp_home.h"

namespace {

// size counts the terminating NUL and must not exceed the 200 bytes of field.
std::string translated(const char* text, int size = 81) {
  char field[200];
  translateModemString(text, field, size);
  return field;
}

TEST(ModemStrings, Escapes) {
  struct Case {
    const char* text;
    std::string want;
  } cases[] = {
      {"ATDT|", "ATDT\r"},
      {"<cr>", "\r"},
      {"<CR>", "\r"},
      {"<13>", "\r"},
      {"<0Dh>", "\r"},
      {"^M", "\r"},
      {"^m", "\r"},
      {"\\13", "\r"},
      {"^13", "\r"},
      {"<nul>x", std::string("")},  // a NUL ends the text
      {"<esc>", "\x1b"},
      {"<csi>", "\x9b"},
      {"`|", "|"},
      {"<XYZ>", "<XYZ>"},
      {"<cr", "<cr"},
      {"^~", "^~"},
      {"a\\", "a\\"},
      {"a`", "a`"},
      {"+++~~~ATH|", "+++~~~ATH\r"},
  };
  for (const Case& c : cases) EXPECT_EQ(translated(c.text), c.want) << c.text;
  // A size of 81 leaves room for 80 characters and the NUL, so 100 letters come back cut to 80.
  EXPECT_EQ(translated(std::string(100, 'A').c_str()).size(), 80u);
}

TEST(ModemDatabase, NamesFromTheModemFiles) {
  std::string folder = tmtest::makeTempDir("modems") + "/";
  {
    std::ofstream(folder + "zqasyncc.mdm") << "[Modems]\ngroup1=Alpha;Beta;;\n";
    // There is no group2 here, and Delta under group3 is not expected below: a gap in the
    // numbering ends the list. The empty entries after Beta in the other file give no names
    // either.
    std::ofstream(folder + "zqasync2.mdm") << "[Modems]\ngroup1=Gamma\ngroup3=Delta\n";
  }
  setModemFolder(folder.c_str());
  CStringArray names;
  EXPECT_TRUE(getModemNames(&names));
  std::vector<std::string> got;
  for (int i = 0; i < names.GetSize(); ++i) got.push_back(LPCSTR(names[i]));
  EXPECT_EQ(got, (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
  setModemFolder(nullptr);
  tmtest::removeTree(folder);
}

TEST(ModemDatabase, ProfileFromTheProgramsSettings) {
  CModemProfile p;
  ASSERT_TRUE(loadModemProfile(&p, ""));
  EXPECT_STREQ(p.init, "\r~ATE0V1X4\r");
  EXPECT_STREQ(p.hangup, "+++~~~ATH\r");
  EXPECT_EQ(p.lockSpeed, 1);
  EXPECT_EQ(p.maxSpeed, 0xFFFFFFFFu);

  // The section is the modem's name joined to the key, FastOne plus ModemInit. The value passes
  // through the escape translation, so <cr> is loaded as a carriage return.
  WritePrivateProfileStringA("FastOneModemInit", "ModemInit", "AT&F<cr>", "tesmarin.ini");
  WritePrivateProfileStringA("FastOneMaxSpeed", "MaxSpeed", "19200", "tesmarin.ini");
  ASSERT_TRUE(loadModemProfile(&p, "FastOne"));
  EXPECT_STREQ(p.init, "AT&F\r");
  EXPECT_STREQ(p.dialPrefix, "ATDT");
  EXPECT_EQ(p.maxSpeed, 19200u);

  // Of these words just "on" and "enable" lock the speed. "ON" and "1" do not: case matters, and a
  // number is not read as a flag.
  struct Case {
    const char* value;
    int lock;
  } cases[] = {{"on", 1}, {"off", 0}, {"yes", 0}, {"1", 0}, {"ON", 0}, {"enable", 1}};
  for (const Case& c : cases) {
    WritePrivateProfileStringA("FastOneLockSpeed", "LockSpeed", c.value, "tesmarin.ini");
    // p is reused, so a load has to overwrite the result of the row before: "off" follows "on" and
    // must give 0.
    loadModemProfile(&p, "FastOne");
    EXPECT_EQ(p.lockSpeed, c.lock) << c.value;
  }
}

TEST(ModemAnswers, Classified) {
  // numeric selects the form of answer expected: "0\r" is OK as a digit but incomplete as words.
  // "CONNECT 9600" without its line end is incomplete too, since more digits could follow.
  struct Case {
    const char* text;
    bool numeric;
    int code;
    DWORD speed;
  } cases[] = {
      {"\r\nOK\r\n", false, kModemOk, 0},
      {"\r\nO", false, kModemIncomplete, 0},
      {"0\r", true, kModemOk, 0},
      {"0\r", false, kModemIncomplete, 0},
      {"10\r", true, kModemIncomplete, 0},
      {"\r\nRING\r\n", false, kModemRing, 0},
      {"\r\nBUSY\r\n", false, kModemBusy, 0},
      {"\r\nNO CARRIER\r\n", false, kModemNoCarrier, 0},
      {"\r\nNO ANSWER\r\n", false, kModemNoAnswer, 0},
      {"\r\nNO DIALTONE\r\n", false, kModemNoDial, 0},
      {"\r\nERROR\r\n", false, kModemError, 0},
      {"\r\nCONNECT 9600", false, kModemIncomplete, 0},
      {"\r\nCONNECT 9600\r\n", false, kModemConnect, 9600},
      {"\r\nCONNECT\r\n", false, kModemConnect, 300},
      {"\r\nCONNECT 115200\r\n", false, kModemConnect, 115200},
      {"\r\nCONNECT 28800/ARQ\r\n", false, kModemConnect, 28800},
      {"\r\nCONNECT 33600\r\n", false, kModemConnect, 33600},
      {"\r\nCONNECT 31200\r\n", false, kModemConnect, 31200},
      {"\r\nCONNECT 12000\r\n", false, kModemConnect, 12000},
  };
  for (const Case& c : cases) {
    DWORD speed = 0;
    EXPECT_EQ(classifyModemAnswer(c.text, c.numeric, &speed), c.code) << c.text;
    // The speed counts just for connections. A bare CONNECT means 300, and 28800/ARQ is read up to
    // the slash.
    if (c.code == kModemConnect) {
      EXPECT_EQ(speed, c.speed) << c.text;
    }
  }
}

}  // namespace
