// A shared library opened by the program at run time, by file name: from the
// program's own folder first, then by the system's search, never from the
// current folder (a library planted there must not be loaded). JUCE-free.
#pragma once

#include <string>
#include <vector>

struct RuntimeLibrary
{
    void* handle = nullptr;               // null when it was found nowhere
    std::vector<std::string> placesTried; // where it was looked for, in order, UTF-8

    bool isOpen() const noexcept   { return handle != nullptr; }
};

/** Opens fileName ("libx.so", "x.dll"); it stays loaded for the process's life. */
RuntimeLibrary openRuntimeLibrary (const std::string& fileName);

/** The address of an exported function, or null. */
void* findRuntimeSymbol (const RuntimeLibrary& library, const char* name);
