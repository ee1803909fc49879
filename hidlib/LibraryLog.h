// The device library's few log lines: on the program's standard error (and
// on Windows the debugger's output), each starting "kvl330hid: ". Used only
// where something an owner or administrator must fix would otherwise stay
// silent, such as a listed device the user may not open.
#pragma once

#include <string>

void libraryLog (const std::string& line);
