// The main frame's menu, accelerators and texts in the resource tables.
#pragma once

// Adds them once; later calls do nothing.
void addFrameResources();
