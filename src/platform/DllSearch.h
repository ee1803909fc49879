// Where a program's DLLs may come from. Owners start our Windows programs
// from a Downloads folder, among files they do not know, and Windows looks
// for a DLL that is not a KnownDLL in the program's own folder first. Every
// program calls this first thing: from then on each DLL it loads by name
// (the delay-loaded imports, JUCE's LoadLibrary calls) comes from System32.
// The device library stays bound through the import table, so it is still
// found beside the program. Nothing to do on Linux, where the programs find
// their own libraries through their RUNPATH.
#pragma once

/** Confines the search for DLLs loaded by name to System32. Idempotent; it
    runs once before the program's static constructors as well. */
void confineDllSearchToSystem32();
