// Connection definitions in and out of the INI file: every transport's
// stored form, the older lettered keys, gaps, values this program cannot
// read (kept, never lost), writing the list back without stale keys, and
// texts that must not reach a modem command or break the file.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "connect/conndef.h"
#include "connect/logonstrings.h"
#include "platform/base/profile.h"
#include "shell/inifile.h"
#include "shell/messagebox.h"

namespace {

// Stands in for the user: it records the text of each message box and answers OK at once, so no
// test waits for input. The handler is a plain function, so the log it fills comes in through
// self.
struct BoxLog {
  std::vector<std::string> texts;
  static int answer(const MessageBoxRequest& r, void* self) {
    // A null text is stored as empty, because a std::string must not be built from a null pointer.
    static_cast<BoxLog*>(self)->texts.push_back(r.text ? r.text : "");
    return IDOK;
  }
};

const char kCorrupt[] =
    "Warning: the Tesmarin configuration file (TESMARIN.INI) contains invalid information and is at least "
    "partially corrupt.";

class ConnDefTest : public ::testing::Test {
 protected:
  // The section is emptied and the once-per-run warning rearmed, so neither stored keys nor a
  // warning given in one test can change the outcome of the next.
  void SetUp() override {
    addLogonStrings();
    WritePrivateProfileStringA(appSectionName(), nullptr, nullptr, kProgramIniFile);
    resetConfigWarning();
    setMessageBoxHandler(BoxLog::answer, &boxes);
  }
  // The handler holds a pointer to boxes, which is destroyed with the fixture, so it has to be
  // taken out first.
  void TearDown() override { setMessageBoxHandler(nullptr, nullptr); }

  static void put(const char* key, const char* value) {
    WritePrivateProfileStringA(appSectionName(), key, value, kProgramIniFile);
  }
  // A missing key and an empty value both come back as an empty string; tests that must tell them
  // apart look in section() instead.
  static std::string get(const char* key) {
    return std::string(LPCSTR(CIniFile().getString(nullptr, key, "")));
  }
  // Every key of the program's section with its value.
  static std::map<std::string, std::string> section() {
    char buffer[8192];
    // A null key name asks for the names of all keys, each ended by a zero byte and the list by
    // one more. With Connect0 and Connect1 stored, i goes 0, 9, 18 and stops there.
    DWORD n = GetPrivateProfileStringA(appSectionName(), nullptr, "", buffer, sizeof buffer, kProgramIniFile);
    std::map<std::string, std::string> all;
    for (DWORD i = 0; i < n && buffer[i];) {
      std::string key(&buffer[i]);
      all[key] = get(key.c_str());
      i += DWORD(key.size() + 1);
    }
    return all;
  }
  static std::vector<std::string> names(const CConnectionDefList& list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.GetSize(); ++i) out.push_back(LPCSTR(list.getAt(i)->getName()));
    return out;
  }

  BoxLog boxes;
};

// What a stored text reads as, and what it writes back.
struct StoredCase {
  const char* stored;
  int type;          // -1: no definition at all
  bool invalid;
  const char* name;
  // A null skips this comparison. For invalid definitions neither the fields nor the written text
  // is compared.
  const char* fields;  // transport fields as "a|b|c"
  const char* written; // null: the stored text itself
};

// Flattens a definition to one line so that the table can hold its expected state as text. The
// casts are unchecked and rely on getTransportType() matching the object's class.
std::string fieldsOf(CConnectionDef* def) {
  char text[512];
  switch (def->getTransportType()) {
    case kTransportSpx: {
      auto* d = static_cast<CSpxConnectionDef*>(def);
      // Thirteen bytes are printed, grouped as four, six and three. In the name form, without '#',
      // all of them are expected to be zero.
      const BYTE* p = d->getPackedAddress();
      std::snprintf(text, sizeof text, "%d|%s|%s|%s|%02X%02X%02X%02X:%02X%02X%02X%02X%02X%02X:%02X%02X%02X",
                    d->getAddressForm(), LPCSTR(d->getServerName()), LPCSTR(d->getNetworkText()),
                    LPCSTR(d->getNodeText()), p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9], p[10],
                    p[11], p[12]);
      break;
    }
    case kTransportNetBios: {
      auto* d = static_cast<CNetBiosConnectionDef*>(def);
      std::snprintf(text, sizeof text, "%s|%d", LPCSTR(d->getNetbiosName()), d->getAdapter());
      break;
    }
    case kTransportTcp: {
      auto* d = static_cast<CTcpConnectionDef*>(def);
      std::snprintf(text, sizeof text, "%d|%s", d->getIpFlag(), LPCSTR(d->getAddressText()));
      break;
    }
    // The first four fields are the definition's own values, the last four the CAsyncAddress made
    // from them, so a difference between the two shows up in one comparison.
    case kTransportAsync: {
      auto* d = static_cast<CAsyncConnectionDef*>(def);
      const CAsyncAddress& a = d->getAsyncAddress();
      // The cast makes the argument fit %lu whatever integer type DWORD is on the platform.
      std::snprintf(text, sizeof text, "%d|%s|%s|%s|%u|%lu|%s|%s", d->getPort(), LPCSTR(d->getSpeedText()),
                    LPCSTR(d->getPhoneNumber()), LPCSTR(d->getModemName()), a.port,
                    static_cast<unsigned long>(a.lineSpeed), a.phoneNumber, a.modemName);
      break;
    }
    case kTransportVines: {
      auto* d = static_cast<CVinesConnectionDef*>(def);
      std::snprintf(text, sizeof text, "%d|%s", d->getAddressForm(), LPCSTR(d->getStreetTalkName()));
      break;
    }
    default: text[0] = 0;
  }
  return text;
}

// The first letter picks the transport, the name runs to the first comma, and the rest is read by
// that transport. Stored serial ports must be 1 to 8: unlike CAsyncAddress::validate, which
// corrects values, reading marks ports 0 and 9 or speed 230400 as invalid.
TEST(ConnDefStored, EveryTransportReadsAndWritesItsForm) {
  const std::string longName(70, 'N');
  // These strings must outlive the table, which keeps only their c_str() pointers. The name of 70
  // characters is cut to 63, so the text written back is shorter than the one read.
  const std::string longStored = "t" + longName + ",host.example";
  const std::string cutName(63, 'N');
  const std::string cutWritten = "t" + cutName + ",host.example";
  // A serial phone number may hold commas, so the modem name is found by its '<':
  // "9,,555-1234,<Hayes Smart" gives "9,,555-1234" and "Hayes Smart". A NetBIOS name is cut to 32
  // characters, and a missing adapter is written back as 0.
  const StoredCase cases[] = {
      {"sMain,SERVER1", kTransportSpx, false, "Main", "0|SERVER1|||00000000:000000000000:000000", nullptr},
      {"sLab,#0000ABCD:00001B2C3D4E", kTransportSpx, false, "Lab",
       "1||0000ABCD|00001B2C3D4E|0000ABCD:00001B2C3D4E:000000", nullptr},
      // A short network number: the bytes past the end read as 0.
      {"sLab,#AB", kTransportSpx, false, "Lab", "1||AB||AB000000:000000000000:000000", "sLab,#AB:"},
      // A control character before '#' is dropped; the address form stays.
      {"sLab,\r#AB:CD", kTransportSpx, false, "Lab", "1||AB|CD|AB3C0000:000000000000:000000", "sLab,#AB:CD"},
      {"nMain,SERVER1,0", kTransportNetBios, false, "Main", "SERVER1|0", nullptr},
      {"nMain,SERVER1,7", kTransportNetBios, false, "Main", "SERVER1|7", nullptr},
      {"nMain,SERVER1", kTransportNetBios, false, "Main", "SERVER1|0", "nMain,SERVER1,0"},
      {"nMain,SERVER1,x", kTransportNetBios, true, "Main", "SERVER1|0", nullptr},
      {"nMain,ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789,1", kTransportNetBios, false, "Main",
       "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345|1", "nMain,ABCDEFGHIJKLMNOPQRSTUVWXYZ012345,1"},
      {"tMain,host.example", kTransportTcp, false, "Main", "0|host.example", nullptr},
      {"tMain,#10.1.2.3", kTransportTcp, false, "Main", "1|10.1.2.3", nullptr},
      {"aHome,2,9600,P,<M", kTransportAsync, false, "Home", "2|9600|P|M|2|9600|P|M", nullptr},
      {"aHome,1,9600,P", kTransportAsync, false, "Home", "1|9600|P||1|9600|P|", "aHome,1,9600,P,<"},
      // A pause in the number stays; only the comma before '<' is the writer's.
      {"aHome,8,115200,9,,555-1234,<Hayes Smart", kTransportAsync, false, "Home",
       "8|115200|9,,555-1234|Hayes Smart|8|115200|9,,555-1234|Hayes Smart", nullptr},
      {"aHome,9,9600,P,<M", kTransportAsync, true, "Home", nullptr, nullptr},
      {"aHome,0,9600,P,<M", kTransportAsync, true, "Home", nullptr, nullptr},
      {"aHome,1,200,P,<M", kTransportAsync, true, "Home", nullptr, nullptr},
      {"aHome,1,230400,P,<M", kTransportAsync, true, "Home", nullptr, nullptr},
      {"aHome,,9600,P,<M", kTransportAsync, true, "Home", nullptr, nullptr},
      // A control character inside the speed is dropped before it is read.
      {"aHome,2,9600\f555,P,<M", kTransportAsync, true, "Home", nullptr, nullptr},
      {"aHome", kTransportAsync, true, "Home", nullptr, nullptr},
      {"vMain,Server@Group@Org", kTransportVines, false, "Main", "0|Server@Group@Org", nullptr},
      {longStored.c_str(), kTransportTcp, false, cutName.c_str(), "0|host.example", cutWritten.c_str()},
      {"xMain,whatever", -1, false, nullptr, nullptr, nullptr},
      {"", -1, false, nullptr, nullptr, nullptr},
  };
  for (const StoredCase& c : cases) {
    SCOPED_TRACE(c.stored);
    // The caller owns the result. An unknown letter or an empty text gives null, while a known
    // letter with bad values gives an object marked invalid that still has its name and key.
    CConnectionDef* def = createConnectionDef(c.stored, "Connect4");
    if (c.type < 0) {
      EXPECT_EQ(def, nullptr);
      continue;
    }
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->getTransportType(), c.type);
    EXPECT_EQ(def->isInvalid() != 0, c.invalid);
    EXPECT_EQ(std::string(LPCSTR(def->getName())), c.name);
    EXPECT_EQ(std::string(LPCSTR(def->getKey())), "Connect4");
    // A definition just read matches the file, so it must not count as changed.
    EXPECT_EQ(def->isDirty(), 0);
    EXPECT_EQ(def->isDialUp(), c.type == kTransportAsync ? 1 : 0);
    if (!c.invalid) {
      if (c.fields) {
        EXPECT_EQ(fieldsOf(def), c.fields);
      }
      // Without an expected text of its own, the case must write back exactly what it read.
      EXPECT_EQ(std::string(LPCSTR(def->storedText())), c.written ? c.written : c.stored);
    }
    delete def;
  }
}

// A new definition is in no file yet, so it starts dirty. A new SPX one starts in the address
// form, with '#' and both parts empty, and a new serial one has port 0, which would read back as
// invalid.
TEST(ConnDefStored, NewDefinitionsStartDirtyAndEmpty) {
  const struct {
    int type;
    const char* written;
  } cases[] = {
      {kTransportSpx, "sNew,#:"}, {kTransportNetBios, "nNew,,0"}, {kTransportTcp, "tNew,"},
      {kTransportAsync, "aNew,0,,,<"}, {kTransportVines, "vNew,"},
  };
  for (const auto& c : cases) {
    CConnectionDef* def = newConnectionDef(c.type, "New", "Connect9");
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->isDirty(), 1);
    EXPECT_EQ(def->getTransportType(), c.type);
    EXPECT_EQ(std::string(LPCSTR(def->storedText())), c.written);
    delete def;
  }
  // A number that stands for no transport here gives null, not a default kind.
  EXPECT_EQ(newConnectionDef(4, "New", "Connect9"), nullptr);
}

// Texts typed into the panels never carry what would end a modem command,
// start a new line of the INI file, or be read back as another field.
TEST_F(ConnDefTest, TypedTextsCannotBreakTheFileOrAModemCommand) {
  CAsyncConnectionDef def(CString("Home"), "Connect0", 0);
  // Left as typed, the comma would end the name early and the line break would start a Connect5
  // entry of its own. Both are removed and the remaining characters join up.
  def.setName("Ho,me\r\nConnect5=tEvil,evil.example");
  def.setPort(2);
  def.setSpeedText("9600");
  // The '<' is removed as well as the line breaks, since on reading it marks where the modem name
  // begins.
  def.setPhoneNumber("555\r\nATH1<x");
  def.setModemName("Hayes\rATZ");
  EXPECT_EQ(std::string(LPCSTR(def.getName())), "HomeConnect5=tEvilevil.example");
  EXPECT_EQ(std::string(LPCSTR(def.getPhoneNumber())), "555ATH1x");
  EXPECT_EQ(std::string(LPCSTR(def.getModemName())), "HayesATZ");
  def.save();
  auto all = section();
  // A second key here would mean that part of the name had been taken for a new entry.
  EXPECT_EQ(all.size(), 1u);
  EXPECT_EQ(all["Connect0"], "aHomeConnect5=tEvilevil.example,2,9600,555ATH1x,<HayesATZ");

  // Reading through a fresh list checks the texts that reach the modem address after a full trip
  // through the file, not just those held in memory.
  CConnectionDefList list;
  list.readProfile();
  ASSERT_EQ(list.GetSize(), 1);
  auto* back = static_cast<CAsyncConnectionDef*>(list.getAt(0));
  EXPECT_EQ(std::string(back->getAsyncAddress().phoneNumber), "555ATH1x");
  EXPECT_EQ(std::string(back->getAsyncAddress().modemName), "HayesATZ");

  CTcpConnectionDef tcp(CString("T"), "Connect1", 0);
  tcp.setAddressText("host\nexample");
  EXPECT_EQ(std::string(LPCSTR(tcp.getAddressText())), "hostexample");
}

TEST_F(ConnDefTest, AnEmptyFileGivesNoDefinitions) {
  CConnectionDefList list;
  // The result is the number of the key where reading stopped: Connect0 and Connect1 are both
  // empty, so it is 1.
  EXPECT_EQ(list.readProfile(), 1);
  EXPECT_EQ(list.GetSize(), 0);
  EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(ConnDefTest, OneEmptyKeyIsPassedOverTwoEndTheList) {
  put("Connect0", "tA,a.example");
  put("Connect2", "tC,c.example");
  put("Connect5", "tF,f.example");
  CConnectionDefList list;
  // Connect1 alone is skipped; Connect3 and Connect4 are two empty keys in a row, so reading stops
  // at 4 and Connect5 is not reached.
  EXPECT_EQ(list.readProfile(), 4);
  EXPECT_EQ(names(list), (std::vector<std::string>{"A", "C"}));
  // Reading does not renumber these keys, so a definition's place in the list can differ from the
  // number in its key.
  EXPECT_EQ(std::string(LPCSTR(list.getAt(1)->getKey())), "Connect2");
}

TEST_F(ConnDefTest, LetteredKeysMoveToNumberedKeys) {
  put("ConnectA", "tA,a.example");
  put("ConnectB", "nB,SERVER,1");
  put("ConnectC", "aC,1,9600,P,<M");
  CConnectionDefList list;
  // Reading alone rewrites the file: the lettered keys are gone afterwards, and each definition
  // carries its new numbered key, so a later save goes to the right place.
  list.readProfile();
  EXPECT_EQ(names(list), (std::vector<std::string>{"A", "B", "C"}));
  auto all = section();
  EXPECT_EQ(all, (std::map<std::string, std::string>{
                     {"Connect0", "tA,a.example"}, {"Connect1", "nB,SERVER,1"}, {"Connect2", "aC,1,9600,P,<M"}}));
  EXPECT_EQ(std::string(LPCSTR(list.getAt(2)->getKey())), "Connect2");
}

TEST_F(ConnDefTest, UnreadableValuesAreKeptAndWarnedOfOnce) {
  put("Connect0", "aBad,9,9600,P,<M");
  put("Connect1", "tGood,good.example");
  put("Connect2", "zFuture,some future transport");
  put("Connect3", "aAlsoBad,1,200,P,<M");
  put("Connect4", "lOld,obsolete");
  put("Connect5", "vLast,Server@Group@Org");
  CConnectionDefList list;
  list.readProfile();
  // Unreadable values do not count as empty keys; otherwise Connect2 and Connect3 would end the
  // list before Connect5.
  EXPECT_EQ(names(list), (std::vector<std::string>{"Good", "Last"}));
  EXPECT_EQ(boxes.texts, std::vector<std::string>{kCorrupt});
  // Kept are Connect0, Connect2 and Connect3, in file order, so index 1 is the unknown transport.
  // The value starting with 'l' is not kept, and its key is deleted during the read.
  ASSERT_EQ(list.keptValues().size(), 3u);
  EXPECT_EQ(std::string(LPCSTR(list.keptValues()[1].value)), "zFuture,some future transport");
  auto all = section();
  EXPECT_EQ(all.count("Connect4"), 0u) << "the obsolete transport goes without a word";
  EXPECT_EQ(all["Connect0"], "aBad,9,9600,P,<M");
  EXPECT_EQ(all["Connect2"], "zFuture,some future transport");

  // Once per run: a second list warns no more.
  CConnectionDefList again;
  // The flag behind the warning belongs to the program and not to the list, so the same bad values
  // stay silent until resetConfigWarning() is called.
  again.readProfile();
  EXPECT_EQ(boxes.texts.size(), 1u);
}

// Writing the list renumbers it to list order; values it could not read go
// after the definitions, unchanged; no key stays behind.
TEST_F(ConnDefTest, WritingTheListLeavesNoStaleKeysAndLosesNothing) {
  put("Connect0", "tA,a.example");
  put("Connect1", "zFuture,kept as it is");
  put("Connect2", "tB,b.example");
  put("Connect4", "tC,c.example");
  // Connect3 is one gap and is passed over; Connect5 and Connect6 end the list, so this value is
  // not among the definitions but must still survive the rewrite.
  put("Connect9", "tBeyond,two empty keys before it");
  // This key shares its first letters with the numbered keys but is not one of them, so the
  // cleaning of stale keys has to leave it alone.
  put("ConnectionVersion", "1.0");
  CConnectionDefList list;
  list.readProfile();
  ASSERT_EQ(names(list), (std::vector<std::string>{"A", "B", "C"}));
  // The user deletes B and adds D.
  delete list.getAt(1);
  list.RemoveAt(1);
  // The key given here is only provisional: writing assigns keys by position, and D, third in the
  // list, ends up as Connect2.
  list.Add(newConnectionDef(kTransportTcp, "D", "Connect99"));
  static_cast<CTcpConnectionDef*>(list.getAt(2))->setAddressText("d.example");
  list.writeProfile();

  EXPECT_EQ(section(), (std::map<std::string, std::string>{{"Connect0", "tA,a.example"},
                                                             {"Connect1", "tC,c.example"},
                                                             {"Connect2", "tD,d.example"},
                                                             {"Connect3", "zFuture,kept as it is"},
                                                             {"Connect4", "tBeyond,two empty keys before it"},
                                                             {"ConnectionVersion", "1.0"}}));
  // Once written, every definition matches the file again, including the new one that started
  // dirty.
  for (int i = 0; i < list.GetSize(); ++i) EXPECT_EQ(list.getAt(i)->isDirty(), 0);

  // Read again: the same list, the future value still kept.
  CConnectionDefList back;
  back.readProfile();
  // The rewrite closed the gaps, so the value once beyond the end is now reached and read as a
  // definition.
  EXPECT_EQ(names(back), (std::vector<std::string>{"A", "C", "D", "Beyond"}));
  back.writeProfile();
  // Four definitions, one kept value and ConnectionVersion make six keys; a second write neither
  // adds nor drops any.
  EXPECT_EQ(section().size(), 6u);
}

TEST_F(ConnDefTest, SaveAndDeleteTouchOnlyTheirKey) {
  put("Connect0", "tA,a.example");
  CNetBiosConnectionDef def(CString("N"), "Connect1", 0);
  // The comma is dropped from the name, or ",1" would be read back as the adapter in place of 3.
  def.setNetbiosName("SERVER,1");
  def.setAdapter(3);
  def.save();
  EXPECT_EQ(get("Connect1"), "nN,SERVER1,3");
  // Only the definition's own key is removed from the file; the object itself stays usable, and
  // Connect0 is untouched.
  def.deleteProfileEntry();
  EXPECT_EQ(section(), (std::map<std::string, std::string>{{"Connect0", "tA,a.example"}}));
}

}  // namespace
