// The console program's tie to the device library: it is bound at run time,
// not by the loader, so that the program starts, and says what it can,
// without it. This file pair defines the library's ten functions for the
// program; each calls the library's own once bound, and answers as a library
// with no device would (nothing found, nothing read or sent) until then.
// JUCE-free.
#pragma once

#include <string>
#include <vector>

struct DeviceLibraryBinding
{
    bool bound = false;
    std::string fileName;                   // "kvl330hid.dll", "libkvl330hid.so"
    std::vector<std::string> placesTried;   // where it was looked for, in order
    std::string missingFunction;            // a function the file found lacks; empty if none
};

/** The library's file name on this system; naming it loads nothing. */
const char* deviceLibraryFileName();

/** Binds the device library: beside the program, then by the system's
    search, never from the current folder. Once per process; later calls
    give the first result. */
const DeviceLibraryBinding& bindDeviceLibrary();
