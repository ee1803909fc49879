/*
 * Finds which import address slots the program's code refers to and works out how each one gets
 * its value. The import descriptors are walked first, giving the covered slots and their names;
 * then the code's references into the address table are collected, by relocations on 32-bit and by
 * instruction patterns on 64-bit. Each referenced slot is matched against the covered ones, and
 * the rest are tested for a thunk of their own. Failed reads leave as exceptions, except while a
 * name is looked up.
 */
#include "PeImportSlots.h"

#include <map>
#include <optional>
#include <set>
#include <stdexcept>

namespace kvltest
{
namespace
{
// The ordinal flag of an import name table entry.
bool isOrdinal (const PeFile& pe, juce::uint64 entry)
{
    return pe.is64Bit() ? (entry >> 63) != 0 : (entry >> 31) != 0;
}

juce::uint64 pointerAt (const PeFile& pe, size_t offset)
{
    return pe.is64Bit() ? pe.bytes().u64 (offset) : pe.bytes().u32 (offset);
}

std::string nameOfEntry (const PeFile& pe, juce::uint64 entry)
{
    // An ordinal import has no name, so the low 16 bits stand in: 0x80000010 in a 32-bit file
    // gives "#16".
    if (isOrdinal (pe, entry))
        return "#" + std::to_string (entry & 0xFFFF);
    return pe.bytes().ascii (pe.offsetOf ((juce::uint32) entry + 2));   // past the hint
}

/** The RVAs the code refers to inside [start, end). */
std::set<juce::uint32> referencesInto (const PeFile& pe, juce::uint32 start, juce::uint32 end)
{
    const auto& b = pe.bytes();
    std::set<juce::uint32> found;

    if (! pe.is64Bit())
    {
        const auto [relocRva, relocSize] = pe.directory (PeFile::relocationDirectory);
        if (relocRva == 0)
            throw std::runtime_error ("no base relocations, so the code's references cannot be found");
        size_t block = pe.offsetOf (relocRva);
        const size_t blocksEnd = block + relocSize;
        while (block + 8 <= blocksEnd)
        {
            const auto page = b.u32 (block);
            const auto blockSize = b.u32 (block + 4);
            // A block smaller than its own 8-byte header ends the walk; a size of 0 would
            // otherwise keep block in place forever.
            if (blockSize < 8)
                break;
            for (size_t e = block + 8; e + 2 <= block + blockSize; e += 2)
            {
                const auto entry = b.u16 (e);
                // The top four bits are the type, the low twelve the offset in the page: with page
                // 0x1000, entry 0x3024 is type 3 at RVA 0x1024.
                if ((entry >> 12) != 3)   // IMAGE_REL_BASED_HIGHLOW
                    continue;
                const auto at = page + (entry & 0xFFF);
                const auto* section = pe.sectionOf (at);
                if (section == nullptr || ! section->executable)
                    continue;
                // The code holds an absolute address, so the image base comes off before comparing
                // RVAs: 0x40A010 with base 0x400000 gives 0xA010.
                const auto target = (juce::uint32) (b.u32 (pe.offsetOf (at)) - pe.imageBase());
                if (target >= start && target < end)
                    found.insert (target);
            }
            block += blockSize;
        }
        return found;
    }

    for (auto& section : pe.sections())
    {
        if (! section.executable)
            continue;
        // Leaves out file padding beyond the virtual size as well as memory that has no bytes in
        // the file.
        const auto size = juce::jmin (section.fileSize, section.virtualSize);
        const auto* code = b.data + section.fileOffset;
        b.check (section.fileOffset, size);
        // Tries every byte offset, since nothing here decodes instruction boundaries. Seven bytes
        // is the longest pattern, so the unchecked code[] reads stay inside the range checked
        // above.
        for (juce::uint32 i = 0; i + 7 <= size; ++i)
        {
            std::optional<juce::int64> next;
            size_t displacement = 0;
            // next is the end of the instruction, from which the displacement counts. The mask
            // 0xC7 ignores the register bits, so 48 8B 0D (rcx) matches like 48 8B 05 (rax).
            if (code[i] == 0xFF && (code[i + 1] == 0x15 || code[i + 1] == 0x25))   // call/jmp [rip+d32]
                next = i + 6, displacement = i + 2;
            else if ((code[i] == 0x48 || code[i] == 0x4C) && code[i + 1] == 0x8B && (code[i + 2] & 0xC7) == 0x05)   // mov r64, [rip+d32]
                next = i + 7, displacement = i + 3;
            if (! next)
                continue;
            const auto d = (juce::int32) b.u32 (section.fileOffset + displacement);
            // The displacement is signed, hence the 64-bit sum. For a call at 0x10 in a section at
            // 0x1000, next is 0x16, and a displacement of 0x5FEA gives 0x7000.
            const auto target = (juce::int64) section.virtualAddress + *next + d;
            if (target >= start && target < end && (target - start) % 8 == 0)
                found.insert ((juce::uint32) target);
        }
    }
    return found;
}

/** Whether the code at value (a VA) is a delay-load thunk that names slot: i386
    "mov eax, slot", x64 "lea rax, [rip+slot]", as dlltool makes them. */
bool isThunkOf (const PeFile& pe, juce::uint64 value, juce::uint32 slot)
{
    if (value < pe.imageBase())
        return false;
    const auto rva = (juce::uint32) (value - pe.imageBase());
    const auto* section = pe.sectionOf (rva);
    if (section == nullptr || ! section->executable)
        return false;
    const auto& b = pe.bytes();
    const auto at = pe.offsetOf (rva);
    if (! pe.is64Bit())
        return b.u8 (at) == 0xB8 && b.u32 (at + 1) == pe.imageBase() + slot;
    // The lea is 7 bytes long and its displacement counts from its end, hence rva + 7.
    return b.u8 (at) == 0x48 && b.u8 (at + 1) == 0x8D && b.u8 (at + 2) == 0x05
           && (juce::int64) rva + 7 + (juce::int32) b.u32 (at + 3) == (juce::int64) slot;
}
}

std::vector<ImportSlot> usedImportSlots (const PeFile& pe)
{
    const auto& b = pe.bytes();
    const juce::uint32 pointerSize = pe.is64Bit() ? 8 : 4;

    const auto [tableRva, tableSize] = pe.directory (PeFile::importAddressDirectory);
    if (tableRva == 0 || tableSize == 0)
        throw std::runtime_error ("no import address table");

    // The slots the loader fills: each descriptor's address table, as long as its name table.
    std::map<juce::uint32, std::string> covered;
    std::optional<juce::int64> nameTableToSlot;
    const auto importRva = pe.directory (PeFile::importDirectory).first;
    for (size_t d = pe.offsetOf (importRva);; d += 20)
    {
        const auto names = b.u32 (d), slots = b.u32 (d + 16);
        // A descriptor with neither table ends the list.
        if (names == 0 && slots == 0)
            break;
        // Without a separate name table, the address table itself holds the name entries in the
        // file.
        const auto list = names != 0 ? names : slots;
        // The first descriptor with a name table sets the distance. Names at 0x8040 and slots at
        // 0x8200 give 0x1C0, so the name entry of slot 0x8210 is at 0x8050.
        if (names != 0 && ! nameTableToSlot)
            nameTableToSlot = (juce::int64) slots - names;
        for (juce::uint32 i = 0;; ++i)
        {
            const auto entry = pointerAt (pe, pe.offsetOf (list + i * pointerSize));
            if (entry == 0)
                break;
            covered[slots + i * pointerSize] = nameOfEntry (pe, entry);
        }
    }

    // ld lays the name tables out parallel to the address table, delay-load
    // entries included, so the name of any slot sits one fixed distance away.
    auto nameOf = [&] (juce::uint32 slot) -> std::string
    {
        if (auto it = covered.find (slot); it != covered.end())
            return it->second;
        // The name only describes the slot, so a failed lookup falls through to the RVA text
        // instead of ending the whole scan.
        try
        {
            if (nameTableToSlot)
                if (const auto entry = pointerAt (pe, pe.offsetOf ((juce::uint32) (slot - *nameTableToSlot))); entry != 0)
                    return nameOfEntry (pe, entry);
        }
        catch (const std::exception&) {}
        return "the function of the slot at RVA 0x" + juce::String::toHexString ((juce::int64) slot).toStdString();
    };

    std::vector<ImportSlot> used;
    // The set gives each slot once, in ascending RVA order, however often the code uses it.
    for (auto slot : referencesInto (pe, tableRva, tableRva + tableSize))
    {
        ImportSlot s;
        s.rva = slot;
        s.function = nameOf (slot);
        s.coveredByDescriptor = covered.count (slot) != 0;
        s.valueInFile = pointerAt (pe, pe.offsetOf (slot));
        s.pointsAtOwnThunk = ! s.coveredByDescriptor && isThunkOf (pe, s.valueInFile, slot);
        used.push_back (s);
    }
    return used;
}
}
