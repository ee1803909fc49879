// What a loaded shared library is: its full path, its file version and its
// bitness, found from the address of any of its functions. Support needs to
// know which device library the updater really bound, since the system's
// loader may pick a copy other than the one beside the program. JUCE-free.
#pragma once

#include <string>

struct LoadedLibrary
{
    /** Full path of the library file, UTF-8; empty when no library holds the address. */
    std::string path;

    /** Windows: the file version of its version resource ("1.2.3.4");
        Linux: the version in its soname ("1" of libx.so.1). "-" when it has none. */
    std::string version = "-";

    /** 32 or 64, read from the library's own header; 0 when unknown. */
    int bits = 0;

    bool isKnown() const noexcept   { return ! path.empty(); }
};

/** The library loaded in this process that holds codeAddress. */
LoadedLibrary describeLoadedLibrary (const void* codeAddress);

/** The library that holds function, for example describeLibraryOf (&HID_Write). */
template <typename Result, typename... Args>
LoadedLibrary describeLibraryOf (Result (*function) (Args...))
{
    return describeLoadedLibrary (reinterpret_cast<const void*> (function));
}
