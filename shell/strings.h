// The shell's texts in the string table: the product name, the
// application's title and the captions of the message boxes' buttons.
#pragma once

// Adds them once; later calls do nothing.
void addShellStrings();
