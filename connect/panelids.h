// Controls and templates of the transport panels.
#pragma once

constexpr unsigned kSpxPanelTemplateId = 10001;
constexpr unsigned kNetBiosPanelTemplateId = 10002;
constexpr unsigned kTcpPanelTemplateId = 10003;
constexpr unsigned kAsyncPanelTemplateId = 10004;
constexpr unsigned kVinesPanelTemplateId = 10016;

constexpr int kPanelServerNameId = 2034;  // the server name (a combo box for IPX/SPX)
constexpr int kPanelNetworkId = 2032;     // IPX/SPX network
constexpr int kPanelNodeId = 2033;        // IPX/SPX node; the TCP/IP dotted address
constexpr int kPanelIpAddressId = 2033;
constexpr int kPanelGroupCaptionId = 107;
// NetBIOS adapters 0 to 3.
constexpr int kAdapterButtonIds[4] = {2021, 113, 117, 118};

// The dial-up panel.
constexpr int kPanelPortId = 2126;
constexpr int kPanelSpeedId = 2011;
constexpr int kPanelModemId = 2012;
constexpr int kPanelPhoneId = 190;

// Where the panels stand in their host, and their size (dialog units).
constexpr short kPanelX = 128, kPanelY = 52, kPanelWidth = 154, kPanelHeight = 66;
