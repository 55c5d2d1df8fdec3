// The program's home folder: where the system keeps what it would keep in
// the Windows directory (its INI files, registry file, files and cache).
#pragma once

#include <string>

// $TESMARIN_HOME, else $XDG_CONFIG_HOME/tesmarin, else ~/.config/tesmarin,
// in 1252 like every path of the program (fsname.h); a variable whose path
// 1252 cannot hold counts as unset. Read at every call, so a test can point it elsewhere; created when missing.
std::string platformHomeDir();
// A bare file name resolved into the home folder; a name with a '/' is
// taken as a path and returned unchanged.
std::string platformHomePath(const std::string& name);
