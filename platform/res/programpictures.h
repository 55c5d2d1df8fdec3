// The program's own pictures (bitmaps and cursors by resource id), drawn as
// text pixel maps.
#pragma once

// Adds them to the resource tables; call once at start-up (again is harmless).
void platformAddProgramPictures();
