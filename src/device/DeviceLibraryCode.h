// Where the device library's code lies, for the run log's "device library"
// line. The window is bound to the library by the loader, so its functions
// are the library's own; the console binds it at run time and calls it
// through functions of its own, so it says here what it found. JUCE-free.
#pragma once

/** Called once by a program that binds the device library at run time:
    code is an address inside the library, or null when none was found. */
void noteDeviceLibraryBoundAtRunTime (const void* code);

/** An address inside the device library this process uses; null when the
    library is bound at run time and was not found. */
const void* deviceLibraryCode();
