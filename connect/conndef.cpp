/*
 * Keeps the user's connections in the INI file and opens sessions from them. A stored value is a
 * transport letter, a name, a comma and an address; createConnectionDef picks the class by the
 * letter, the constructor parses the address, storedText writes it back and open makes the
 * session. The network transports share openNetwork, which waits for the call's result, while a
 * serial call goes on in the background. The list owns its definitions: readProfile fills it, and
 * writeProfile numbers the entries afresh without losing values that could not be understood.
 */
#include "connect/conndef.h"

#include <cctype>
#include <cstdlib>
#include <strings.h>
#include <cstring>
#include <set>
#include <string>

#include "connect/addressfields.h"
#include "connect/asyncresult.h"
#include "connect/busycursor.h"
#include "connect/logonstrings.h"
#include "connect/nettrace.h"
#include "connect/netwnd.h"
#include "connect/opensessiondlg.h"
#include "connect/remotesession.h"
#include "connect/serial/asyncsession.h"
#include "connect/sessionend.h"
#include "platform/base/profile.h"
#include "platform/linkmgr/netlib.h"
#include "platform/mfc/wnd.h"
#include "shell/dialog3d.h"
#include "shell/inifile.h"
#include "shell/messagebox.h"

// A variable and not a constant: each TCP/IP open passes on the value it holds at that moment.
WORD tcpRegistrationValue = kTcpRegistrationValue;

namespace {

constexpr char kKeyWord[] = "Connect";
constexpr int kKeyWordLength = 7;
// The lettered keys of older files run from 'A' up to the character before 'a'.
constexpr char kFirstLetter = 'A';
constexpr char kEndLetter = 'a';

bool warned = false;

void warnCorrupt() {
  // A file with several bad entries brings up one message; resetConfigWarning lets it appear
  // again.
  if (warned) return;
  warned = true;
  addLogonStrings();
  showMessageById(int(kConfigCorruptId), kProductNameId, nullptr);
}

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// The text without control characters (and without the given stop
// characters), at most max characters (max < 0: no limit).
CString cleanText(LPCSTR text, const char* drop, int max) {
  CString out;
  if (!text) return out;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    // Unwanted characters are skipped before the length is tested, so they use up no room: "a,b,c"
    // with the comma dropped and a limit of 2 gives "ab".
    if (isControl(*p) || (drop && std::strchr(drop, *p))) continue;
    if (max >= 0 && out.GetLength() >= max) break;
    out += char(*p);
  }
  return out;
}

// A hexadecimal digit as the stored IPX/SPX address is read: no checking.
BYTE hexValue(unsigned char c) { return BYTE(c < ':' ? c - '0' : (c | 0x20) - 'a' + 10); }

// Fills count bytes from digit pairs at *p; a pair cut by the end gives 0
// and stops reading.
void readHexBytes(const char*& p, BYTE* out, int count, bool& ended) {
  for (int i = 0; i < count; ++i) {
    // The first test that holds stops the rest, so p[1] is not read past the terminator. Asked for
    // 4 bytes, "0A1B" gives 0A 1B 00 00 and sets ended, which the caller checks before it steps
    // over a separator.
    if (ended || !p[0] || !p[1]) {
      ended = true;
      out[i] = 0;
      continue;
    }
    out[i] = BYTE(hexValue(BYTE(p[0])) << 4 | hexValue(BYTE(p[1])));
    p += 2;
  }
}

// The form of a "Connect" key: its number, or -1 for a lettered key, or -2
// for any other key of the section ("ConnectionVersion" lives there too).
int keyNumber(const std::string& key) {
  // "Connect12" gives 12 and "ConnectB" gives -1. "ConnectionVersion" leaves "ionVersion", longer
  // than six characters, and gives -2, as does the bare word "Connect".
  if (key.size() <= size_t(kKeyWordLength) || strncasecmp(key.c_str(), kKeyWord, kKeyWordLength) != 0) return -2;
  std::string rest = key.substr(kKeyWordLength);
  if (rest.size() == 1 && rest[0] >= kFirstLetter && rest[0] < kEndLetter) return -1;
  // At most six digits reach atoi, so the number cannot overflow an int.
  if (rest.size() > 6) return -2;
  for (char c : rest)
    if (c < '0' || c > '9') return -2;
  return std::atoi(rest.c_str());
}

// Keys compare without regard to case, as the profile file matches them.
std::string keyId(LPCSTR key) {
  std::string k(key ? key : "");
  for (char& c : k) c = char(std::tolower(static_cast<unsigned char>(c)));
  return k;
}

std::vector<std::string> sectionKeys(const CString& section, const CString& file) {
  std::vector<char> buffer(65536);
  // With a null key name the call returns the names of all keys in the section, each ended by a
  // zero byte. What does not fit the buffer is left off.
  DWORD n = GetPrivateProfileStringA(section, nullptr, "", buffer.data(), DWORD(buffer.size()), file);
  std::vector<std::string> keys;
  for (DWORD i = 0; i < n;) {
    std::string k(&buffer[i]);
    if (k.empty()) break;
    // Steps over the name and its terminator to the start of the next name.
    i += DWORD(k.size() + 1);
    keys.push_back(k);
  }
  return keys;
}

// The window to own the IPX/SPX failure dialog: the focus window or its
// nearest ancestor with a caption.
HWND captionedFocusWindow() {
  // WS_CAPTION is made of two style bits, so both must be set; a window with just a border has one
  // of them and does not count.
  for (HWND w = GetFocus(); w; w = GetParent(w))
    if ((GetWindowLong(w, GWL_STYLE) & WS_CAPTION) == WS_CAPTION) return w;
  return nullptr;
}

const DLGITEMTABLE kSpxFailureItems[] = {
    {"Static", "#32513", -1, 8, 10, 21, 20, SS_ICON, 0, nullptr},
    {"Static",
     "Tesmarin could not initialize SPX.  Ensure that your NetWare drivers are loaded and up-to-date.", -1, 38,
     10, 180, 30, SS_LEFT, 0, nullptr},
    {"Button", "OK", IDOK, 56, 48, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP, 0, nullptr},
    {"Button", "&Help", 57669, 114, 48, 50, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
};
const DLGTABLE kSpxFailureTemplate = {int(kSpxInitDialogId), nullptr,
                                      WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 0, 0, 0,
                                      226, 70, "Tesmarin", nullptr, 8, "MS Sans Serif", kSpxFailureItems,
                                      int(sizeof kSpxFailureItems / sizeof kSpxFailureItems[0])};
}  // namespace

void showSpxFailure(CWnd* owner) {
  // The template is added on first use and found again on later failures.
  if (!platformFindDialogTemplate(MAKEINTRESOURCEA(kSpxInitDialogId)))
    platformAddDialogTemplates(&kSpxFailureTemplate, 1);
  if (!owner)
    if (HWND focus = captionedFocusWindow()) owner = CWnd::FromHandle(focus);
  CTemplateDialog dialog(kSpxInitDialogId, owner);
  dialog.DoModal();
}

void resetConfigWarning() { warned = false; }

CString connectionKey(int number) {
  char key[24];
  std::snprintf(key, sizeof key, "%s%d", kKeyWord, number);
  return CString(key);
}

// --- CConnectionDef --------------------------------------------------------------------------

CConnectionDef::CConnectionDef(const CString& name, LPCSTR key) : dirty_(1), key_(key) { setName(name); }

// Derived constructors pass the address of their own stored parameter as addressPart. When their
// bodies run, stored no longer points at the whole value but at the address after the name: for
// "tOffice,host" the name is "Office" and stored points at "host".
CConnectionDef::CConnectionDef(LPCSTR stored, LPCSTR key, LPCSTR* addressPart) : key_(key) {
  // A name longer than its field is cut and the rest of it skipped, so that
  // it never reads as the address.
  LPCSTR rest = readAddressField(stored && *stored ? stored + 1 : stored, name_);
  // A comma ends the name in the stored text, so none may stay inside it.
  name_ = cleanText(name_, ",", kConnNameMax);
  *addressPart = rest ? rest : "";
}

void CConnectionDef::setName(LPCSTR name) {
  name_ = cleanText(name, ",", kConnNameMax);
  dirty_ = 1;
}

CString CConnectionDef::prefix(char letter) const {
  CString text;
  text += letter;
  text += name_;
  text += ',';
  return text;
}

// Writes this one entry under its present key and leaves the dirty flag as it is.
void CConnectionDef::save() {
  CIniFile().writeString(appSectionName(), key_, storedText());
}

// A null value removes the key instead of storing an empty one.
void CConnectionDef::deleteProfileEntry() { CIniFile().writeString(appSectionName(), key_, nullptr); }

// Registers the transport, finds its window, then places the call with a new session. A connected
// session passes to the caller, who must delete it; any failure gives null, and a message too for
// most failures unless quiet is set.
CSession* CConnectionDef::openNetwork(int typeIndex, int adapter, WORD value, LPCSTR address, int addressFlag,
                                      CWnd* parent, int quiet, UINT failureId) {
  CClientNetWndSet* set = clientNetWndSet();
  // IPX/SPX has its own failure dialog, which is why its open passes 0 as failureId.
  if (!set->ensureRegistered(typeIndex, adapter, value)) {
    if (!quiet) {
      addLogonStrings();
      if (typeIndex == WNET_TYPE_SPX)
        showSpxFailure();
      else
        showMessageById(int(failureId), kProductNameId, nullptr);
    }
    return nullptr;
  }
  CClientNetWnd* window = set->windowFor(typeIndex, adapter);
  if (!window) return nullptr;
  auto* session = new CClientRemoteSession(window);
  int result;
  {
    CBusyCursor busy(quiet || !parent ? nullptr : parent->GetSafeHwnd(), IDC_WAIT, nullptr);
    result = window->call(session, address, addressFlag);
  }
  // The session is still owned here when the call fails, so it is deleted before the failure is
  // reported.
  if (result != kCallConnected) {
    delete session;
    const std::string reason = takeCallReason();
    if (!quiet) reportTransportError(result, reason.c_str());
    return nullptr;
  }
  return session;
}

// --- IPX/SPX ---------------------------------------------------------------------------------

CSpxConnectionDef::CSpxConnectionDef(LPCSTR stored, LPCSTR key) : CConnectionDef(stored, key, &stored) {
  // Read as it will be written back: a control character before '#' must
  // not turn an address into a server name.
  CString text = cleanText(stored, nullptr, -1);
  // '#' marks a network and node address; anything else is a server name. "#00000001:0000000000AB"
  // gives the network "00000001", the node "0000000000AB" and the packed bytes 00 00 00 01 00 00
  // 00 00 00 AB.
  if (text[0] == '#') {
    const char* begin = text;
    const char* colon = std::strchr(begin + 1, ':');
    if (colon) {
      network_ = CString(begin + 1, int(colon - begin - 1));
      node_ = colon + 1;
    } else {
      network_ = begin + 1;
    }
    const char* p = begin + 1;
    bool ended = false;
    readHexBytes(p, packed_, 4, ended);
    // The separator is found by position, after the eight network digits, and not by looking for
    // the colon.
    if (!ended && *p) ++p;  // the separator
    readHexBytes(p, packed_ + 4, 6, ended);
    addressForm_ = 1;
  } else {
    serverName_ = text;
    addressForm_ = 0;
  }
}

// The unused int sets this constructor, which takes a plain name, apart from the one that parses a
// stored text. The other transports do the same.
CSpxConnectionDef::CSpxConnectionDef(const CString& name, LPCSTR key, int) : CConnectionDef(name, key) {}

void CSpxConnectionDef::setServerName(LPCSTR name) { serverName_ = cleanText(name, nullptr, -1); }

// Reading splits the address at the first colon, so the network part must not contain one.
void CSpxConnectionDef::setNetworkText(LPCSTR text) { network_ = cleanText(text, ":", -1); }

void CSpxConnectionDef::setNodeText(LPCSTR text) { node_ = cleanText(text, nullptr, -1); }

CString CSpxConnectionDef::storedText() const {
  CString text = prefix('s');
  if (addressForm_)
    text += CString("#") + network_ + ":" + node_;
  else
    text += serverName_;
  return text;
}

CSession* CSpxConnectionDef::open(CWnd* parent, int quiet) {
  if (addressForm_) {
    // The packed address as typed last (the panel may have changed the texts).
    CString typed = network_ + ":" + node_;
    const char* p = typed;
    bool ended = false;
    BYTE packed[kSpxPackedSize] = {};
    readHexBytes(p, packed, 4, ended);
    if (!ended && *p) ++p;
    readHexBytes(p, packed + 4, 6, ended);
    std::memcpy(packed_, packed, sizeof packed);
    // The packed address is ten raw bytes and may contain zeros, so it cannot be handled as a
    // string. The flag 1 marks it; a server name goes with 0.
    return openNetwork(WNET_TYPE_SPX, 0, kSpxRegistrationValue, reinterpret_cast<LPCSTR>(packed_), 1, parent,
                       quiet, 0);
  }
  return openNetwork(WNET_TYPE_SPX, 0, kSpxRegistrationValue, serverName_, 0, parent, quiet, 0);
}

// --- NetBIOS ---------------------------------------------------------------------------------

CNetBiosConnectionDef::CNetBiosConnectionDef(LPCSTR stored, LPCSTR key) : CConnectionDef(stored, key, &stored) {
  // In "nOffice,SRV,2" the part left to read here is "SRV,2", which gives the name "SRV" and
  // adapter 2. Without a comma the adapter is 0; a comma with no digit after it makes the
  // definition invalid.
  const char* comma = std::strchr(stored, ',');
  int length = comma ? int(comma - stored) : int(std::strlen(stored));
  setNetbiosName(CString(stored, length));
  adapter_ = 0;
  if (comma) {
    char digit = comma[1];
    if (digit >= '0' && digit <= '9')
      adapter_ = digit - '0';
    else
      invalid_ = 1;
  }
}

CNetBiosConnectionDef::CNetBiosConnectionDef(const CString& name, LPCSTR key, int) : CConnectionDef(name, key) {}

void CNetBiosConnectionDef::setNetbiosName(LPCSTR name) {
  CString clean = cleanText(name, ",", kNetBiosNameMax);
  // Cleared in full first, so that a shorter name leaves nothing of a longer one behind.
  std::memset(netbiosName_, 0, sizeof netbiosName_);
  std::memcpy(netbiosName_, LPCSTR(clean), size_t(clean.GetLength()));
}

CString CNetBiosConnectionDef::storedText() const {
  char adapter[16];
  std::snprintf(adapter, sizeof adapter, "%d", adapter_);
  return prefix('n') + netbiosName_ + "," + adapter;
}

CSession* CNetBiosConnectionDef::open(CWnd* parent, int quiet) {
  // Tested before any network call, because the number selects both the registration and the
  // window; a quiet open fails without a message.
  if (adapter_ < 0 || adapter_ >= kNetBiosAdapters) {
    if (!quiet) reportTransportError(kCallUnreachable);
    return nullptr;
  }
  return openNetwork(WNET_TYPE_NETBIOS, adapter_, WORD(adapter_), netbiosName_, 0, parent, quiet,
                     kNetBiosInitFailedId);
}

// --- TCP/IP ----------------------------------------------------------------------------------

CTcpConnectionDef::CTcpConnectionDef(LPCSTR stored, LPCSTR key) : CConnectionDef(stored, key, &stored) {
  // The '#' is held as ipFlag_ and not in the text; storedText puts it back in front of the
  // address.
  if (stored[0] == '#') {
    ipFlag_ = 1;
    ++stored;
  }
  address_ = cleanText(stored, nullptr, -1);
}

CTcpConnectionDef::CTcpConnectionDef(const CString& name, LPCSTR key, int) : CConnectionDef(name, key) {}

void CTcpConnectionDef::setAddressText(LPCSTR text) { address_ = cleanText(text, nullptr, -1); }

CString CTcpConnectionDef::storedText() const { return prefix('t') + (ipFlag_ ? "#" : "") + address_; }

CSession* CTcpConnectionDef::open(CWnd* parent, int quiet) {
  return openNetwork(WNET_TYPE_TCPIP, 0, tcpRegistrationValue, address_, ipFlag_, parent, quiet, kTcpInitFailedId);
}

// --- serial ----------------------------------------------------------------------------------

CAsyncConnectionDef::CAsyncConnectionDef(LPCSTR stored, LPCSTR key) : CConnectionDef(stored, key, &stored) {
  CString field;
  stored = readAddressField(stored, field);
  if (field.IsEmpty()) {
    invalid_ = 1;
  } else {
    // The port is a single character in the stored text, so only 1 to 8 is accepted, and
    // storedText can write it back as one digit.
    port_ = field[0] - '0';
    if (port_ < 1 || port_ > 8) invalid_ = 1;
  }
  stored = readAddressField(stored, field);
  // The speed is read from the text as it will be written back, so a
  // control character inside the digits cannot hide a speed out of range.
  speed_ = cleanText(field, nullptr, -1);
  long speed = parseLeadingInt(speed_);
  // A bad port or speed marks the definition invalid instead of being replaced, so readProfile can
  // keep the user's text unchanged.
  if (speed < long(CAsyncAddress::kMinSpeed) || speed > long(CAsyncAddress::kMaxSpeed)) invalid_ = 1;
  // The phone number runs to the "<" that introduces the modem; the comma
  // written before it is not part of it.
  const char* lt = std::strchr(stored, '<');
  int length = lt ? int(lt - stored) : int(std::strlen(stored));
  // For "5550100,<X" the '<' is at index 8 and the comma at 7, so the length drops to 7. Without a
  // '<' a final comma stays part of the number.
  if (lt && length > 0 && stored[length - 1] == ',') --length;
  phone_ = cleanText(CString(stored, length), "<", kAddressFieldMax);
  modem_ = lt ? cleanText(lt + 1, nullptr, -1) : CString();
  // Filled only from values already checked, so validate finds nothing here to replace with a
  // default.
  if (!invalid_) address_.validate(UINT(port_), DWORD(speed), modem_, phone_, nullptr);
}

CAsyncConnectionDef::CAsyncConnectionDef(const CString& name, LPCSTR key, int) : CConnectionDef(name, key) {}

// A '<' in the number would be taken for the start of the modem name on the next read.
void CAsyncConnectionDef::setPhoneNumber(LPCSTR phone) { phone_ = cleanText(phone, "<", -1); }

void CAsyncConnectionDef::setModemName(LPCSTR modem) {
  modem_ = cleanText(modem, nullptr, CAsyncAddress::kModemNameMax);
}

// A comma would end the speed field early and push the rest into the phone number.
void CAsyncConnectionDef::setSpeedText(LPCSTR speed) { speed_ = cleanText(speed, ",", -1); }

// Must match the order the parsing constructor expects: port 2 at 9600 named "Home" gives
// "aHome,2,9600,5550100,<X".
CString CAsyncConnectionDef::storedText() const {
  CString text = prefix('a');
  text += char('0' + port_);
  return text + "," + speed_ + "," + phone_ + ",<" + modem_;
}

CSession* CAsyncConnectionDef::open(CWnd* parent, int quiet) {
  // The call runs in the background: the session comes back before the
  // line is up, and the Open Session dialog waits for its call result.
  CWnd* status = parent && parent->GetSafeHwnd() ? parent->GetDlgItem(kOpenSessionStatusId) : nullptr;
  auto* session = new CAsyncClientSession(address_, status, quiet);
  int result = session->startCall();
  // A result of 0 means only that the call was started, not that the line is up. On any other
  // result the session is deleted here; otherwise the caller owns it.
  if (result != 0) {
    delete session;
    if (!quiet) reportTransportError(result);
    return nullptr;
  }
  return session;
}

// --- Vines -----------------------------------------------------------------------------------

CVinesConnectionDef::CVinesConnectionDef(LPCSTR stored, LPCSTR key) : CConnectionDef(stored, key, &stored) {
  // The whole rest of the text is the name, so commas in it are kept.
  streetTalk_ = cleanText(stored, nullptr, -1);
}

CVinesConnectionDef::CVinesConnectionDef(const CString& name, LPCSTR key, int) : CConnectionDef(name, key) {}

void CVinesConnectionDef::setStreetTalkName(LPCSTR name) { streetTalk_ = cleanText(name, nullptr, -1); }

CString CVinesConnectionDef::storedText() const { return prefix('v') + streetTalk_; }

CSession* CVinesConnectionDef::open(CWnd* parent, int quiet) {
  return openNetwork(WNET_TYPE_VINES, 0, 0, streetTalk_, addressForm_, parent, quiet, kVinesInitFailedId);
}

// --- making definitions ----------------------------------------------------------------------

CConnectionDef* createConnectionDef(LPCSTR stored, LPCSTR key) {
  // Gives null for an empty text or an unknown letter. A definition that is returned belongs to
  // the caller and may still be invalid, so isInvalid has to be checked.
  if (!stored || !*stored) return nullptr;
  switch (stored[0]) {
    case 'a': return new CAsyncConnectionDef(stored, key);
    case 'n': return new CNetBiosConnectionDef(stored, key);
    case 's': return new CSpxConnectionDef(stored, key);
    case 't': return new CTcpConnectionDef(stored, key);
    case 'v': return new CVinesConnectionDef(stored, key);
    default: return nullptr;
  }
}

// Makes a blank definition for a transport the user chose, where createConnectionDef rebuilds one
// from stored text. An unknown type gives null.
CConnectionDef* newConnectionDef(int transportType, const CString& name, LPCSTR key) {
  switch (transportType) {
    case kTransportSpx: return new CSpxConnectionDef(name, key, 0);
    case kTransportNetBios: return new CNetBiosConnectionDef(name, key, 0);
    case kTransportTcp: return new CTcpConnectionDef(name, key, 0);
    case kTransportAsync: return new CAsyncConnectionDef(name, key, 0);
    case kTransportVines: return new CVinesConnectionDef(name, key, 0);
    default: return nullptr;
  }
}

// --- the list --------------------------------------------------------------------------------

CConnectionDefList::~CConnectionDefList() { clear(); }

void CConnectionDefList::clear() {
  // The list holds plain pointers, so the definitions are deleted before the pointers are removed.
  for (int i = 0; i < GetSize(); ++i) delete static_cast<CConnectionDef*>(GetAt(i));
  RemoveAll();
  kept_.clear();
  // With no visited keys left, a writeProfile straight after this treats the stored entries as
  // unread and keeps them.
  visited_.clear();
}

CConnectionDef* CConnectionDefList::getAt(int index) const {
  if (index < 0 || index >= GetSize()) return nullptr;
  return static_cast<CConnectionDef*>(GetAt(index));
}

CSession* CConnectionDefList::openAt(int index, CWnd* parent) {
  CConnectionDef* def = getAt(index);
  return def ? def->open(parent, 0) : nullptr;
}

// Adds to the list without clearing it first. The return value is the index where reading stopped,
// not the number of definitions: with only Connect0 and Connect1 stored it is 3, as Connect2 is
// passed over and Connect3 ends the loop.
int CConnectionDefList::readProfile() {
  CIniFile ini;
  const CString section = appSectionName();
  // A value under "ConnectA" marks an older file, and the whole run then reads lettered keys.
  const bool lettered = ini.getString(section, "ConnectA", "").GetLength() > 0;
  int index = 0;
  bool previousEmpty = false;
  for (;;) {
    CString key;
    if (lettered) {
      if (kFirstLetter + index >= kEndLetter) break;
      key = CString(kKeyWord) + char(kFirstLetter + index);
    } else {
      key = connectionKey(index);
    }
    CString value = ini.getString(section, key, "");
    // Noted even when the value is empty or bad, so that writeProfile does not gather the key
    // again as unread.
    visited_.insert(keyId(key));
    // One empty key is taken as a gap and skipped, two in a row end the list. A single character
    // counts as empty, since it is no more than a transport letter.
    if (value.GetLength() < 2) {
      if (previousEmpty) break;
      previousEmpty = true;
      ++index;
      continue;
    }
    if (lettered) {
      // An older entry moves to the numbered key at the same index, so ConnectC becomes Connect2.
      // The new key is noted as visited too; otherwise writeProfile would keep a second copy of
      // the value.
      ini.writeString(section, key, nullptr);
      key = connectionKey(index);
      ini.writeString(section, key, value);
      visited_.insert(keyId(key));
    }
    previousEmpty = false;
    if (value[0] == 'l') {
      // The obsolete transport: dropped without a word.
      ini.writeString(section, key, nullptr);
    } else {
      CConnectionDef* def = createConnectionDef(value, key);
      // Only valid definitions join the list, so code that walks it need not check them again.
      if (def && !def->isInvalid()) {
        Add(def);
      } else {
        // Kept as it stands: an unknown transport may be a newer program's,
        // and an invalid text is the user's to mend.
        delete def;
        kept_.push_back({key, value});
        warnCorrupt();
      }
    }
    ++index;
  }
  return index;
}

// Works in three steps: gather the values that were not read, write the definitions and kept
// values under new numbers, then remove the keys left over.
void CConnectionDefList::writeProfile() {
  CIniFile ini;
  const CString section = appSectionName();
  // Values under keys reading never reached (after two empty keys) are
  // kept too: nothing is lost by writing the list.
  std::vector<std::string> keys = sectionKeys(section, ini.fileName());
  for (const std::string& key : keys) {
    // Gathered before the first write, because the new numbers may fall on keys whose values have
    // not been read yet.
    if (keyNumber(key) == -2 || visited_.count(keyId(key.c_str()))) continue;
    CString value = ini.getString(section, key.c_str(), "");
    if (value.GetLength() >= 2) kept_.push_back({CString(key.c_str()), value});
  }
  std::set<std::string> written;
  int number = 0;
  for (int i = 0; i < GetSize(); ++i, ++number) {
    CConnectionDef* def = getAt(i);
    // Numbers follow the list order without gaps, so definitions read from Connect0 and Connect2
    // end up as Connect0 and Connect1.
    def->setKey(connectionKey(number));
    ini.writeString(section, def->getKey(), def->storedText());
    def->setDirty(0);
    written.insert(keyId(def->getKey()));
  }
  // Kept values follow the definitions, so the run of numbers has no empty key at which a later
  // read could stop.
  for (Kept& kept : kept_) {
    kept.key = connectionKey(number++);
    ini.writeString(section, kept.key, kept.value);
    written.insert(keyId(kept.key));
  }
  // The keys are listed again because the writes above may have added some. Numbered and lettered
  // keys not just written are removed; other keys of the section, such as "ConnectionVersion",
  // stay.
  for (const std::string& key : sectionKeys(section, ini.fileName())) {
    if (keyNumber(key) != -2 && !written.count(keyId(key.c_str()))) ini.writeString(section, key.c_str(), nullptr);
  }
  // The written keys now count as visited. Without this a second write would take the kept values
  // for unread ones and store them twice.
  visited_ = written;
}
