// Linux: dlopen of the file beside the program (found through /proc/self/exe),
// then by its name alone, which the dynamic linker looks up in its own
// search (the program's RUNPATH, LD_LIBRARY_PATH, its cache, the system's
// folders), not in the current folder.
#include "RuntimeLibrary.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

namespace
{
std::string programFolder()
{
    char buffer[PATH_MAX];
    const auto length = ::readlink ("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0)
        return {};

    const std::string path (buffer, (size_t) length);
    const auto slash = path.rfind ('/');
    return slash == std::string::npos ? std::string() : path.substr (0, slash);
}
}

RuntimeLibrary openRuntimeLibrary (const std::string& fileName)
{
    RuntimeLibrary library;

    if (const auto folder = programFolder(); ! folder.empty())
    {
        const auto besideProgram = folder + "/" + fileName;
        library.placesTried.push_back (besideProgram);
        library.handle = ::dlopen (besideProgram.c_str(), RTLD_NOW | RTLD_LOCAL);
    }

    if (library.handle == nullptr)
    {
        library.placesTried.push_back ("the system's library search for " + fileName);
        library.handle = ::dlopen (fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
    }

    return library;
}

void* findRuntimeSymbol (const RuntimeLibrary& library, const char* name)
{
    return library.handle != nullptr ? ::dlsym (library.handle, name) : nullptr;
}
