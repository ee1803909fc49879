// Which library a function lives in: the device library the updater links,
// and system libraries whose sonames carry a version, checked against the
// known build path and against the process's own memory map.
#include <gtest/gtest.h>

#include <unistd.h>

#include "kvl330hid.h"
#include "platform/LoadedLibrary.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <limits.h>

namespace
{
/** The file mapped at address, from /proc/self/maps. */
std::string mappedFile (const void* address)
{
    // Each line of the map gives an address range in hex, four more fields and, for a mapped file,
    // its path.
    std::ifstream maps ("/proc/self/maps");
    const auto at = reinterpret_cast<std::uintptr_t> (address);

    for (std::string line; std::getline (maps, line);)
    {
        std::istringstream fields (line);
        std::string range, permissions, offset, device, inode, path;
        // Anonymous mappings have no sixth field, so path stays empty for them.
        fields >> range >> permissions >> offset >> device >> inode >> path;
        const auto dash = range.find ('-');
        const auto from = std::stoull (range.substr (0, dash), nullptr, 16);
        const auto to = std::stoull (range.substr (dash + 1), nullptr, 16);

        // The end of a range is exclusive: an address equal to it belongs to the next mapping, if
        // there is one.
        if (at >= from && at < to)
            return path;
    }

    return {};
}

// Resolves symbolic links, so that two names of one file compare equal; empty when the path can't
// be resolved.
std::string realPath (const std::string& path)
{
    char resolved[PATH_MAX];
    return ::realpath (path.c_str(), resolved) != nullptr ? resolved : std::string();
}

struct LibraryCase
{
    const char* what;
    const void* function;
    // What follows ".so." in the soname, such as 6 for libc.so.6, or "-" when there is nothing.
    const char* version;
};

TEST (LoadedLibrary, TheDeviceLibraryIsTheOneBesideTheProgram)
{
    const auto library = describeLibraryOf (&HID_Write);
    ASSERT_TRUE (library.isKnown());
    EXPECT_EQ (library.path, realPath (std::string (KVL_BIN_DIR) + "/libkvl330hid.so"));
    EXPECT_EQ (library.bits, (int) sizeof (void*) * 8);
    EXPECT_EQ (library.version, "-") << "our library has no versioned soname";
    // Two functions of one library must lead to the same file.
    EXPECT_EQ (describeLibraryOf (&HID_Initialize).path, library.path);
}

TEST (LoadedLibrary, DescribesEachLibraryAsTheMemoryMapShowsIt)
{
    // The cast on cbrt picks the double version among its overloads, as an address can't be taken
    // from an ambiguous name.
    const LibraryCase cases[] = {
        { "device library", reinterpret_cast<const void*> (&HID_Start), "-" },
        // Not one that AddressSanitizer intercepts: its interceptors live in the test program.
        { "C library", reinterpret_cast<const void*> (&::getpid), "6" },
        { "maths library", reinterpret_cast<const void*> (static_cast<double (*) (double)> (&::cbrt)), "6" },
    };

    for (const auto& c : cases)
    {
        const auto library = describeLoadedLibrary (c.function);
        const auto expected = realPath (mappedFile (c.function));
        // Without this check, a failed lookup on both sides would compare two empty paths and
        // pass.
        ASSERT_FALSE (expected.empty()) << c.what;
        EXPECT_EQ (library.path, expected) << c.what;
        EXPECT_EQ (library.version, c.version) << c.what << " " << library.path;
        EXPECT_EQ (library.bits, (int) sizeof (void*) * 8) << c.what;
    }
}

TEST (LoadedLibrary, AnAddressOutsideEveryLibraryHasNone)
{
    // A stack address is mapped and readable but belongs to no library, which makes it a different
    // case from null.
    int onTheStack = 0;
    EXPECT_FALSE (describeLoadedLibrary (&onTheStack).isKnown());
    EXPECT_FALSE (describeLoadedLibrary (nullptr).isKnown());
    EXPECT_EQ (describeLoadedLibrary (nullptr).bits, 0);
}
}
