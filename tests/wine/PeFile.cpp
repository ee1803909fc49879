/*
 * Loads a whole PE image into memory, reads its headers and maps RVAs to offsets in those bytes.
 * The constructor goes from the DOS header to the section table, each position computed from
 * fields read earlier. A failure there becomes the text in problem, possibly with lists half
 * filled, so callers look at error() first. Later reads and offsetOf throw to their caller
 * instead.
 */
#include "PeFile.h"

#include <stdexcept>

namespace kvltest
{
void LittleEndianBytes::check (size_t at, size_t n) const
{
    // Subtracting avoids at + n, which could wrap for a huge at; the first test keeps size - at
    // from wrapping. With size 10, at 8 and n 4, 4 > 2 throws.
    if (at > size || n > size - at)
        throw std::runtime_error ("a read at " + std::to_string (at) + " runs past the end");
}

std::string LittleEndianBytes::utf16 (size_t at, size_t end, size_t& length) const
{
    juce::String text;
    size_t i = at;
    for (; i + 1 < end; i += 2)
    {
        const auto c = u16 (i);
        if (c == 0)
        {
            i += 2;
            break;
        }
        text += juce::String::charToString ((juce::juce_wchar) c);
    }
    // Counts the NUL only if one was found: "A" and its NUL give 4.
    length = i - at;
    return text.toStdString();
}

std::string LittleEndianBytes::ascii (size_t at) const
{
    std::string text;
    for (auto c = u8 (at); c != 0; c = u8 (++at))
        text += (char) c;
    return text;
}

PeFile::PeFile (const juce::File& path)
{
    if (! path.loadFileAsData (file))
    {
        problem = "cannot read " + path.getFullPathName().toStdString();
        return;
    }

    // b only borrows file's memory, so file must stay unchanged while b is read.
    b = { static_cast<const juce::uint8*> (file.getData()), file.getSize() };

    try
    {
        const size_t pe = b.u32 (0x3C);
        if (b.u32 (pe) != 0x00004550)
            throw std::runtime_error ("no PE signature");

        const size_t coff = pe + 4;
        const auto sectionCount = b.u16 (coff + 2);
        const size_t optional = coff + 20;
        // The optional header varies in length, so its stored size locates the section table.
        const size_t sectionTable = optional + b.u16 (coff + 16);

        // Where the image base and the directory list sit depends on PE32 or PE32+.
        const auto magic = b.u16 (optional);
        if (magic != 0x10B && magic != 0x20B)
            throw std::runtime_error ("unknown optional header");
        pe32Plus = magic == 0x20B;
        base = pe32Plus ? b.u64 (optional + 24) : b.u32 (optional + 28);
        const size_t directoryCount = b.u32 (optional + (pe32Plus ? 108 : 92));
        const size_t directoryList = optional + (pe32Plus ? 112 : 96);
        for (size_t i = 0; i < directoryCount; ++i)
            directories.emplace_back (b.u32 (directoryList + i * 8), b.u32 (directoryList + i * 8 + 4));

        for (juce::uint32 i = 0; i < sectionCount; ++i)
        {
            const size_t s = sectionTable + i * 40;
            b.check (s, 40);
            Section section;
            // A full 8-character name has no NUL: the length bounds the copy, and c_str() then
            // drops any NUL padding.
            section.name = std::string (reinterpret_cast<const char*> (b.data + s), 8).c_str();
            section.virtualSize = b.u32 (s + 8);
            section.virtualAddress = b.u32 (s + 12);
            section.fileSize = b.u32 (s + 16);
            section.fileOffset = b.u32 (s + 20);
            section.executable = (b.u32 (s + 36) & 0x20000000u) != 0;   // IMAGE_SCN_MEM_EXECUTE
            sectionList.push_back (section);
        }
    }
    catch (const std::exception& e)
    {
        problem = path.getFileName().toStdString() + ": " + e.what();
    }
}

std::pair<juce::uint32, juce::uint32> PeFile::directory (int index) const
{
    // A negative index turns huge in the cast and gets the zero pair too.
    return (size_t) index < directories.size() ? directories[(size_t) index] : std::pair<juce::uint32, juce::uint32> {};
}

const PeFile::Section* PeFile::sectionOf (juce::uint32 rva) const
{
    for (auto& s : sectionList)
        if (rva >= s.virtualAddress && rva - s.virtualAddress < juce::jmax (s.virtualSize, s.fileSize))
            return &s;
    return nullptr;
}

size_t PeFile::offsetOf (juce::uint32 rva) const
{
    const auto* s = sectionOf (rva);
    // sectionOf also accepts the part of a section that exists only in memory. With fileSize
    // 0x1000 and virtualSize 0x3000, 0x2000 into the section has no byte in the file.
    if (s == nullptr || rva - s->virtualAddress >= s->fileSize)
        throw std::runtime_error ("an address outside every section's bytes in the file");
    return s->fileOffset + (rva - s->virtualAddress);
}
}
