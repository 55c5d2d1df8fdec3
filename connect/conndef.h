// Connection definitions: the user's named ways of reaching a server, one
// class per transport, stored in the program's INI file under the keys
// "Connect0", "Connect1", ... of the program's section as one text each:
// the transport's letter, the name, a comma and the transport's address.
//
//   s<name>,<server name>                  IPX/SPX by server name
//   s<name>,#<network>:<node>              IPX/SPX by address
//   n<name>,<NetBIOS name>,<adapter 0-9>   NetBIOS
//   t<name>,<host name>                    TCP/IP by host name
//   t<name>,#<dotted address>              TCP/IP by address
//   a<name>,<port>,<speed>,<phone>,<<modem> serial dial-up
//   v<name>,<StreetTalk name>              Banyan VINES
//
// Older files kept them under "ConnectA" to "Connect`"; those are moved to
// the numbered keys when read.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "connect/asyncaddress.h"
#include "platform/mfc/collections.h"
#include "platform/mfc/cstring.h"
#include "platform/mfc/object.h"

class CSession;
class CWnd;

// Transport type codes of the definitions (4 is not used).
enum ConnectionTransport {
  kTransportSpx = 0,
  kTransportNetBios = 1,
  kTransportTcp = 2,
  kTransportAsync = 3,
  kTransportVines = 5,
};

// Texts kept in a definition are cut to these.
constexpr int kConnNameMax = 63;
constexpr int kNetBiosNameMax = 32;  // plus the terminator: 33 bytes
constexpr int kNetBiosAdapters = 10;
constexpr int kSpxPackedSize = 13;   // 4 network, 6 node, 3 zero bytes
// String ids of the definitions' messages.
constexpr UINT kConfigCorruptId = 1046;
constexpr UINT kNetBiosInitFailedId = 1047;
constexpr UINT kTcpInitFailedId = 1051;
constexpr UINT kVinesInitFailedId = 1148;
constexpr UINT kSpxInitDialogId = 1055;

class CConnectionDef : public CObject {
 public:
  ~CConnectionDef() override = default;

  virtual int getTransportType() const = 0;
  virtual CString getKey() const { return key_; }
  // Opens a transport session to the defined server; null on failure,
  // which was reported unless quiet (quiet also leaves the mouse alone).
  virtual CSession* open(CWnd* parent, int quiet) = 0;
  virtual int isDialUp() const { return 0; }
  // Writes storedText() under the key.
  virtual void save();
  // Removes the value stored under the key.
  virtual void deleteProfileEntry();
  virtual void setKey(CString key) { key_ = key; }
  // The text save writes: letter, name, ",", address.
  virtual CString storedText() const = 0;

  CString getName() const { return name_; }
  // Commas and control characters are left out: a comma would end the
  // name early when the text is read back, and a line break would start a
  // line of its own in the INI file.
  void setName(LPCSTR name);
  int isDirty() const { return dirty_; }
  void setDirty(int dirty) { dirty_ = dirty; }
  // Set when the stored text could not be read as this transport's.
  int isInvalid() const { return invalid_; }

 protected:
  // A new definition: dirty.
  CConnectionDef(const CString& name, LPCSTR key);
  // From a stored text: reads the name after the letter and returns where
  // the address part begins.
  CConnectionDef(LPCSTR stored, LPCSTR key, LPCSTR* addressPart);

  // Opens a session over the network manager (all transports but serial).
  CSession* openNetwork(int typeIndex, int adapter, WORD value, LPCSTR address, int addressFlag, CWnd* parent,
                        int quiet, UINT failureId);
  CString prefix(char letter) const;

  int invalid_ = 0;
  CString name_;
  int dirty_ = 0;
  CString key_;
};

class CSpxConnectionDef : public CConnectionDef {
 public:
  CSpxConnectionDef(LPCSTR stored, LPCSTR key);
  CSpxConnectionDef(const CString& name, LPCSTR key, int unused);

  int getTransportType() const override { return kTransportSpx; }
  CSession* open(CWnd* parent, int quiet) override;
  CString storedText() const override;

  // 1: network and node; 0: server name.
  int getAddressForm() const { return addressForm_; }
  void setAddressForm(int form) { addressForm_ = form; }
  CString getServerName() const { return serverName_; }
  void setServerName(LPCSTR name);
  CString getNetworkText() const { return network_; }
  void setNetworkText(LPCSTR text);
  CString getNodeText() const { return node_; }
  void setNodeText(LPCSTR text);
  // The address as read from a stored text: 4 network bytes, 6 node bytes,
  // 3 zero bytes.
  const BYTE* getPackedAddress() const { return packed_; }

 private:
  CString serverName_, network_, node_;
  BYTE packed_[kSpxPackedSize] = {};
  int addressForm_ = 1;
};

class CNetBiosConnectionDef : public CConnectionDef {
 public:
  CNetBiosConnectionDef(LPCSTR stored, LPCSTR key);
  CNetBiosConnectionDef(const CString& name, LPCSTR key, int unused);

  int getTransportType() const override { return kTransportNetBios; }
  CSession* open(CWnd* parent, int quiet) override;
  CString storedText() const override;

  CString getNetbiosName() const { return CString(netbiosName_); }
  void setNetbiosName(LPCSTR name);
  int getAdapter() const { return adapter_; }
  void setAdapter(int adapter) { adapter_ = adapter; }

 private:
  char netbiosName_[kNetBiosNameMax + 1] = {};
  int adapter_ = 0;
};

class CTcpConnectionDef : public CConnectionDef {
 public:
  CTcpConnectionDef(LPCSTR stored, LPCSTR key);
  CTcpConnectionDef(const CString& name, LPCSTR key, int unused);

  int getTransportType() const override { return kTransportTcp; }
  CSession* open(CWnd* parent, int quiet) override;
  CString storedText() const override;

  // 1: the address text is a dotted IPv4 address.
  int getIpFlag() const { return ipFlag_; }
  void setIpFlag(int flag) { ipFlag_ = flag; }
  CString getAddressText() const { return address_; }
  void setAddressText(LPCSTR text);

 private:
  CString address_;
  int ipFlag_ = 0;
};

class CAsyncConnectionDef : public CConnectionDef {
 public:
  CAsyncConnectionDef(LPCSTR stored, LPCSTR key);
  CAsyncConnectionDef(const CString& name, LPCSTR key, int unused);

  int getTransportType() const override { return kTransportAsync; }
  // A serial session whose call has been started, or null (reported
  // unless quiet) when it could not start.
  CSession* open(CWnd* parent, int quiet) override;
  int isDialUp() const override { return 1; }
  CString storedText() const override;

  // The phone number is dialled: control characters are left out, and so
  // is '<', which would end it early when the text is read back.
  CString getPhoneNumber() const { return phone_; }
  void setPhoneNumber(LPCSTR phone);
  // The modem's name (control characters left out).
  CString getModemName() const { return modem_; }
  void setModemName(LPCSTR modem);
  CString getSpeedText() const { return speed_; }
  void setSpeedText(LPCSTR speed);
  int getPort() const { return port_; }
  void setPort(int port) { port_ = port; }
  // Filled only from a stored text; what open hands to the serial session.
  const CAsyncAddress& getAsyncAddress() const { return address_; }

 private:
  CAsyncAddress address_;
  CString modem_, phone_, speed_;
  int port_ = 0;
};

class CVinesConnectionDef : public CConnectionDef {
 public:
  CVinesConnectionDef(LPCSTR stored, LPCSTR key);
  CVinesConnectionDef(const CString& name, LPCSTR key, int unused);

  int getTransportType() const override { return kTransportVines; }
  CSession* open(CWnd* parent, int quiet) override;
  CString storedText() const override;

  int getAddressForm() const { return addressForm_; }
  void setAddressForm(int form) { addressForm_ = form; }
  CString getStreetTalkName() const { return streetTalk_; }
  void setStreetTalkName(LPCSTR name);

 private:
  CString streetTalk_;
  int addressForm_ = 0;
};

// The definition a stored text describes (by its first letter a, n, s, t
// or v), or null for any other letter. The caller checks isInvalid().
CConnectionDef* createConnectionDef(LPCSTR stored, LPCSTR key);
// A new, empty definition of a transport type; null for an unknown type.
CConnectionDef* newConnectionDef(int transportType, const CString& name, LPCSTR key);
// "Connect" followed by the number.
CString connectionKey(int number);

// The definitions of the INI file, in the order read; owns them.
class CConnectionDefList : public CObArray {
 public:
  CConnectionDefList() = default;
  ~CConnectionDefList() override;

  // Appends the stored definitions. Values of the older lettered keys move
  // to the numbered keys. A value that is invalid for its transport, or of
  // a transport this program does not know, is not listed but kept as it
  // is (see writeProfile); the corrupt-file warning shows once per run.
  // Returns the number of the key at which reading stopped (two empty keys
  // in a row end the list).
  int readProfile();
  // Writes the whole list under Connect0, Connect1, ... in list order (each
  // definition's key set to its place), the kept values after them, and
  // removes every other "Connect" key of the section: no key is left behind
  // under a number no longer in use, and nothing unread is lost.
  void writeProfile();

  CConnectionDef* getAt(int index) const;
  // Opens the definition at index, not quiet; null when there is none.
  CSession* openAt(int index, CWnd* parent);
  // Destroys every definition and forgets the kept values.
  void clear();

  // Values read but not listed (unknown transport, invalid), each with the
  // key it was read under.
  struct Kept {
    CString key;
    CString value;
  };
  const std::vector<Kept>& keptValues() const { return kept_; }

 private:
  std::vector<Kept> kept_;
  // The keys reading looked at (lower case).
  std::set<std::string> visited_;
};

// The corrupt-file warning shows once per run of the program; tests start
// each case afresh.
void resetConfigWarning();

// The dialog saying the IPX/SPX transport could not start, owned by the
// given window, else by the focus window or its nearest captioned ancestor.
void showSpxFailure(CWnd* owner = nullptr);

// The registration value of the TCP/IP transport, which the transport takes
// as the server's port: 1456 unless a test points it at its own server.
extern WORD tcpRegistrationValue;
