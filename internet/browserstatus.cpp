/*
 * Passes status texts to the one installed function, a null text as an empty one.
 */
#include "internet/browserstatus.h"

namespace {
BrowserStatusShow currentShow = nullptr;
}

void setBrowserStatusShow(BrowserStatusShow show) { currentShow = show; }

void setBrowserStatus(const char* text) {
  if (currentShow) currentShow(text ? text : "");
}

void browserStatus(const char* text) { setBrowserStatus(text); }
