// The protocol's texts in the string table: server result messages, the
// not-responding question and the incorrect-data message.
#pragma once

// Adds them (and the shell's) once; later calls do nothing.
void addProtocolStrings();
