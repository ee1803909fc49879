// A Windows program's PE file read as bytes: its headers, sections and data
// directories, and little-endian reads that throw instead of running past
// the end. The resource and import-slot readers of the Wine tests sit on it;
// it only reads files, so it works for either bitness on any machine.
#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kvltest
{
/** Little-endian reads with bounds checks: a read past the end throws. */
struct LittleEndianBytes
{
    const juce::uint8* data;
    size_t size;

    juce::uint32 u8 (size_t at) const    { check (at, 1); return data[at]; }
    juce::uint32 u16 (size_t at) const   { check (at, 2); return (juce::uint32) (data[at] | data[at + 1] << 8); }
    juce::uint32 u32 (size_t at) const   { return u16 (at) | u16 (at + 2) << 16; }
    juce::uint64 u64 (size_t at) const   { return u32 (at) | (juce::uint64) u32 (at + 4) << 32; }

    void check (size_t at, size_t n) const;

    /** A NUL-terminated UTF-16 string at at, read up to end; its length in bytes with the NUL goes to length. */
    std::string utf16 (size_t at, size_t end, size_t& length) const;

    /** A NUL-terminated byte string at at. */
    std::string ascii (size_t at) const;
};

class PeFile
{
public:
    struct Section
    {
        std::string name;
        juce::uint32 virtualAddress, virtualSize, fileOffset, fileSize;
        bool executable;
    };

    /** Reads file; error() says why when it is not a PE file. */
    explicit PeFile (const juce::File& file);

    const std::string& error() const noexcept   { return problem; }

    const LittleEndianBytes& bytes() const noexcept           { return b; }
    bool is64Bit() const noexcept                              { return pe32Plus; }
    juce::uint64 imageBase() const noexcept                    { return base; }
    const std::vector<Section>& sections() const noexcept      { return sectionList; }

    /** Data directory index (winnt.h's IMAGE_DIRECTORY_ENTRY_): its RVA and size. */
    std::pair<juce::uint32, juce::uint32> directory (int index) const;

    /** The file offset of an RVA; throws for one outside every section's bytes in the file. */
    size_t offsetOf (juce::uint32 rva) const;

    /** The section that holds rva, or nullptr. */
    const Section* sectionOf (juce::uint32 rva) const;

    static constexpr int importDirectory = 1, resourceDirectory = 2, relocationDirectory = 5, importAddressDirectory = 12;

private:
    juce::MemoryBlock file;
    LittleEndianBytes b { nullptr, 0 };
    bool pe32Plus = false;
    juce::uint64 base = 0;
    std::vector<Section> sectionList;
    std::vector<std::pair<juce::uint32, juce::uint32>> directories;
    std::string problem;
};
}
