// The import-address slots a Windows program's code calls, jumps or loads
// through, read from its PE file. A slot is sound when an import descriptor
// covers it (the loader fills it before any code runs), or when it is a
// delay-load slot whose initial value points at its own thunk (the thunk
// loads the DLL and fills the slot at the first call). A slot that holds 0
// in the file, outside every descriptor, is a call to address 0: GNU ld
// leaves one when it discards a delay-import stub that only __imp_ reached.
#pragma once

#include "PeFile.h"

#include <string>
#include <vector>

namespace kvltest
{
struct ImportSlot
{
    juce::uint32 rva;
    std::string function;        // from the import name table beside the slot
    bool coveredByDescriptor;    // the loader fills it at start
    juce::uint64 valueInFile;
    bool pointsAtOwnThunk;       // a delay-load slot that starts at the code that fills it

    bool sound() const noexcept   { return coveredByDescriptor || pointsAtOwnThunk; }
};

/** The slots of pe that its code refers to; on x86 found through the base
    relocations (every absolute address in code has one), on x64 by the
    RIP-relative calls, jumps and loads that reach into the address table. */
std::vector<ImportSlot> usedImportSlots (const PeFile& pe);
}
