// Hidden windows registered with the network manager. The transport posts
// what happens on a registration's connections to its window: a packet
// arrived, the line went down, a send finished. CNetWnd keeps the window's
// sessions and runs the session layer (control words, the version packet);
// CClientNetWnd is the calling side.
#pragma once

#include <vector>

#include "platform/base/kernel.h"
#include "platform/linkmgr/linkmgr.h"
#include "platform/linkmgr/netlib.h"
#include "platform/mfc/cstring.h"
#include "platform/ui/winuser.h"

class CRemoteSession;

// The registered messages shared with the transports.
struct NetMessages {
  UINT packetReceived, callReceived, hangupReceived, packetSent, packetProcessed;
};
const NetMessages& netMessages();

// Session-layer control words, as u16 little-endian packets of 2 bytes.
enum NetControlWord : WORD {
  kNetHangUp = 0x0100,
  kNetServerFull = 0x0200,
  kNetKeepAlive = 0x0300,
  kNetAreYouAlive = 0x0400,
  kNetWhatVersion = 0x0500,
};
// The control word a packet is, or 0 when it is data. Only a packet of
// exactly the two bytes of one of the five words is one: a batch of one to
// four flats (7F 01 00 .. 7F 04 00) or a flat that starts 00 01 .. 00 05
// is data.
WORD netControlWord(const BYTE* packet, DWORD length);

// The session protocol version of this program.
constexpr WORD kNetProtocolVersion = 0x010B;
// Registration values the client passes per transport.
constexpr WORD kSpxRegistrationValue = 0x864F;
constexpr WORD kTcpRegistrationValue = 1456;
// Sessions a window holds at most.
constexpr int kNetSessionLimit = 8;
// The longest data packet of the session layer.
constexpr DWORD kNetMaxData = 0x7FFF;

class CSessionWnd {
 public:
  enum RegistrationState { kUnregistered = 0, kRegistered = 1, kAborted = -2 };
  enum Mode { kServerMode = 0, kClientMode = 1, kNoMode = 2 };

  CSessionWnd();
  virtual ~CSessionWnd();

  // 1 when registered now; 0 when already registered or it failed.
  int registerWithManager(int mode, int typeIndex, LPCSTR name, LPCSTR service, WORD value);
  // Hangs up every session, then ends the registration.
  void deregister();

  HWND hwnd() const { return hwnd_; }
  int registrationState() const { return state_; }
  int registration() const { return handle_; }
  int transportType() const { return type_; }
  WORD expectedVersion() const { return expectedVersion_; }
  int mode() const { return mode_; }
  // Hidden session windows that exist.
  static int windowCount();

 protected:
  virtual void removeAllSessions() {}
  virtual LRESULT onMessage(UINT msg, WPARAM wParam, LPARAM lParam);
  BOOL createHiddenWindow();
  void destroyHiddenWindow();

  CString name_;
  int state_ = kUnregistered;
  int type_ = WNET_TYPE_TCPIP;
  WORD expectedVersion_ = kNetProtocolVersion;
  BOOL created_ = FALSE;
  int mode_ = kNoMode;
  HWND hwnd_ = nullptr;
  int handle_ = -1;  // the registration, -1 until registered
  WORD value_ = 0;
  CString service_;

 private:
  static LRESULT windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
};

class CNetWnd : public CSessionWnd {
 public:
  // Reasons of a hang-up from this side.
  enum HangupReason {
    kLocalHangup = 2,  // this side ends the session
    kPeerHangup = 3,   // the peer's hang-up word
    kPeerFull = 4,     // the peer's server-full word: the peer has gone already
  };
  enum DeliveryMode { kRawPackets = 0, kFlats = 1 };

  CNetWnd(int deliveryMode, BOOL versionCheck);
  ~CNetWnd() override;

  CRemoteSession* getSess(DWORD connId);
  // The session's index, or -1 when the window holds its limit.
  int addSession(CRemoteSession* session);
  void removeSession(CRemoteSession* session);
  int sessionCount() const { return int(sessions_.size()); }
  std::vector<CRemoteSession*> getSessions() const { return sessions_; }
  int sessionLimit() const { return limit_; }

  // Ends a session from this side; a session that is not calling is told
  // (and a client session deletes itself).
  void hangup(CRemoteSession* session, int reason);
  // Aborts every connection and the registration.
  void abortAll();
  // 0 when the window is not registered.
  int enumServers(NetEnumProc callback);

  LRESULT OnPktRcvd(WPARAM connId, LPARAM block);
  LRESULT OnHangupRcvd(WPARAM connId, LPARAM reasonBlock);
  LRESULT OnPktSent(WPARAM wParam, LPARAM block);
  void OnEndSession(BOOL ending);

 protected:
  void removeAllSessions() override;
  LRESULT onMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
  // The first packet of a connection the version check has not passed.
  virtual void noteServerVersion(CRemoteSession* session, const BYTE* packet, DWORD length) {}

  CRITICAL_SECTION section_;
  CRITICAL_SECTION spareSection_;
  std::vector<CRemoteSession*> sessions_;
  int limit_ = kNetSessionLimit;
  int delivery_;
  BOOL versionCheck_;
};

class CClientNetWnd : public CNetWnd {
 public:
  CClientNetWnd();
  ~CClientNetWnd() override;

  int registerClient(LPCSTR name, LPCSTR service, int typeIndex, WORD value);
  // A CallResult: 0 connected and the version checked.
  int call(CRemoteSession* session, LPCSTR server, int option);
  // Runs the message loop until the server's version packet has come (TRUE),
  // or the line went, or the wait time passed.
  BOOL waitForVersion(CRemoteSession* session);
  // A keep-alive on every session idle for longer than the minutes.
  void sendKeepAlives(int minutes);

 protected:
  void noteServerVersion(CRemoteSession* session, const BYTE* packet, DWORD length) override;
};

// The program's client windows, one per transport (per adapter for NetBIOS).
class CClientNetWndSet {
 public:
  static constexpr int kAdapters = 10;
  CClientNetWndSet();
  ~CClientNetWndSet();
  // The window of a transport; a NetBIOS adapter's is made on first use.
  // Null for an unknown transport or adapter.
  CClientNetWnd* windowFor(int typeIndex, int adapter = 0);
  // A NetBIOS adapter's window whose registration failed goes again.
  void dropNetBios(int adapter);
  // Registers the transport's window on first use; TRUE when registered.
  BOOL ensureRegistered(int typeIndex, int adapter, WORD value);

 private:
  CClientNetWnd spx_;
  CClientNetWnd* netBios_[kAdapters] = {};
  CClientNetWnd tcp_;
  CClientNetWnd unused_;
  CClientNetWnd vines_;
  BOOL spxRegistered_ = FALSE;
  BOOL tcpRegistered_ = FALSE;
  BOOL vinesRegistered_ = FALSE;
};

// The set, made when first needed and deleted with the main frame.
CClientNetWndSet* clientNetWndSet();
void deleteClientNetWndSet();
