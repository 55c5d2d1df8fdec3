// Which socket layer the web protocols use: the local socket library, or
// sockets routed through the discussion server for users without TCP/IP of
// their own. The choice follows the "Tunnel" appearance preference.
#pragma once

enum WinsockImplementation {
  kLocalWinsock = 0,  // the system's socket library
  kWinsockRPC = 1,    // routed through the open server session
};

// Chooses the routed layer when appearancePrefs.tunnel is nonzero, else
// the local one. Run after the preferences are loaded and after the
// Preferences dialog saved them; switching leaves both layers as they are.
void selectWinsockImplementation();
// The layer chosen last (local until the first selection).
WinsockImplementation chosenWinsockImplementation();

// Told at every selection, with the layer chosen before it, so that the web
// protocols move to the chosen layer; installed by them at start-up.
typedef void (*WinsockChoiceListener)(WinsockImplementation chosen, WinsockImplementation before);
void setWinsockChoiceListener(WinsockChoiceListener listener);
