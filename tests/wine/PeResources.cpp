/*
 * Turns the resource tree of a PE file into a map from type and id to bytes, and decodes two
 * resource formats. The PeResources constructor does all the file work and copies each resource
 * out, so find and ids only consult the map. parseVersionInfo and parseGroupIcon work on such a
 * block alone, without the file. Reads past the end throw inside, and come out as error() text or
 * as an empty optional.
 */
#include "PeResources.h"
#include "PeFile.h"

#include <functional>
#include <stdexcept>

namespace kvltest
{
namespace
{
using Bytes = LittleEndianBytes;

// Rounds up to a multiple of 4: 5 becomes 8, and 8 stays 8.
size_t align4 (size_t n)   { return (n + 3) & ~(size_t) 3; }
}

PeResources::PeResources (const juce::File& path)
{
    const PeFile pe (path);
    if (! pe.error().empty())
    {
        problem = pe.error();
        return;
    }

    const auto& b = pe.bytes();

    try
    {
        const auto resourceRva = pe.directory (PeFile::resourceDirectory).first;
        if (resourceRva == 0)
            throw std::runtime_error ("no resource table");

        auto offsetOf = [&] (juce::uint32 rva) { return pe.offsetOf (rva); };

        const size_t root = offsetOf (resourceRva);

        // Each directory: 16 bytes of header, then its named and its id entries.
        auto entries = [&] (size_t directory)
        {
            std::vector<std::pair<juce::uint32, juce::uint32>> list;
            // Named entries come before id entries, 8 bytes each, so one loop over both counts
            // reads them all.
            const auto count = b.u16 (directory + 12) + b.u16 (directory + 14);
            for (juce::uint32 i = 0; i < count; ++i)
                list.emplace_back (b.u32 (directory + 16 + i * 8), b.u32 (directory + 20 + i * 8));
            return list;
        };
        constexpr juce::uint32 isName = 0x80000000u, isDirectory = 0x80000000u;

        for (auto [type, typeAt] : entries (root))
        {
            // Keeps only numeric types that lead to a further directory; the map's keys have no
            // place for names.
            if ((type & isName) != 0 || (typeAt & isDirectory) == 0)
                continue;

            for (auto [id, idAt] : entries (root + (typeAt & ~isDirectory)))
            {
                if ((id & isName) != 0 || (idAt & isDirectory) == 0)
                    continue;

                const auto languages = entries (root + (idAt & ~isDirectory));
                if (languages.empty() || (languages.front().second & isDirectory) != 0)
                    continue;

                // Offsets inside the tree count from root, but the data entry found here holds an
                // RVA, which needs offsetOf. The directory bit was just seen to be clear, so no
                // mask is needed.
                const size_t entry = root + languages.front().second;
                const size_t at = offsetOf (b.u32 (entry));
                const size_t size = b.u32 (entry + 4);
                b.check (at, size);
                resources[{ (int) type, (int) id }] = juce::MemoryBlock (b.data + at, size);
            }
        }
    }
    catch (const std::exception& e)
    {
        problem = path.getFileName().toStdString() + ": " + e.what();
        // Drops what was read before the failure, so an error never comes with a partial set.
        resources.clear();
    }
}

std::optional<juce::MemoryBlock> PeResources::find (int type, int id) const
{
    if (auto it = resources.find ({ type, id }); it != resources.end())
        return it->second;
    return std::nullopt;
}

std::vector<int> PeResources::ids (int type) const
{
    std::vector<int> list;
    // The map is ordered by type, then id, so the ids come out ascending.
    for (auto& [key, bytes] : resources)
        if (key.first == type)
            list.push_back (key.second);
    return list;
}

std::optional<VersionInfo> parseVersionInfo (const juce::MemoryBlock& resource)
{
    const Bytes b { static_cast<const juce::uint8*> (resource.getData()), resource.getSize() };
    VersionInfo info;

    // Every node: length, value length, type (1: text, counted in characters),
    // a UTF-16 key, its value, then its children, each 4-byte aligned.
    std::function<void (size_t, size_t, std::vector<std::string>)> walk = [&] (size_t at, size_t end, std::vector<std::string> path)
    {
        while (at + 6 <= end)
        {
            const size_t length = b.u16 (at);
            // The minimum of 6 makes each pass advance, and the end test keeps a node inside its
            // parent.
            if (length < 6 || at + length > end)
                throw std::runtime_error ("a node's length runs outside its parent");

            const auto valueLength = b.u16 (at + 2);
            const bool text = b.u16 (at + 4) == 1;
            size_t keyBytes = 0;
            const auto key = b.utf16 (at + 6, at + length, keyBytes);
            const size_t value = align4 (at + 6 + keyBytes);
            // Text lengths count UTF-16 units: a valueLength of 5 is 10 bytes.
            const size_t valueBytes = text ? valueLength * 2u : valueLength;

            if (key == "VS_VERSION_INFO")
            {
                if (valueBytes < 52 || b.u32 (value) != 0xFEEF04BDu)
                    throw std::runtime_error ("no fixed file information");
                auto parts = [&] (size_t ms) {
                    // Each 32-bit half stores its high word second. Halves 0x00010005 and
                    // 0x00020003 give 1, 5, 2, 3.
                    return std::vector<int> { (int) b.u16 (ms + 2), (int) b.u16 (ms), (int) b.u16 (ms + 6), (int) b.u16 (ms + 4) };
                };
                info.fileVersion = parts (value + 8);
                info.productVersion = parts (value + 16);
            }
            else if (text && path.size() >= 2 && path[path.size() - 2] == "StringFileInfo")
            {
                size_t ignored = 0;
                info.strings[key] = b.utf16 (value, juce::jmin (at + length, value + valueBytes), ignored);
            }

            auto childPath = path;
            childPath.push_back (key);
            // Children fill the rest of the node after the aligned value. For a node without any,
            // fewer than 6 bytes remain and the inner loop ends at once.
            walk (align4 (value + valueBytes), at + length, childPath);
            at = align4 (at + length);
        }
    };

    try
    {
        walk (0, resource.getSize(), {});
    }
    catch (const std::exception&)
    {
        return std::nullopt;
    }

    // Catches input that was walked without an error but had no VS_VERSION_INFO node, such as an
    // empty resource.
    if (info.fileVersion.empty())
        return std::nullopt;
    return info;
}

std::optional<std::vector<GroupIconEntry>> parseGroupIcon (const juce::MemoryBlock& resource)
{
    const Bytes b { static_cast<const juce::uint8*> (resource.getData()), resource.getSize() };

    try
    {
        // The header's type word is 1 for icons; cursors use 2 and are turned away.
        if (b.u16 (0) != 0 || b.u16 (2) != 1)
            return std::nullopt;

        std::vector<GroupIconEntry> list;
        for (juce::uint32 i = 0; i < b.u16 (4); ++i)
        {
            // Entries of 14 bytes follow the 6-byte header, so the second starts at 20 and its
            // icon id is at 32. The size is taken from the width alone.
            const size_t e = 6 + i * 14;
            const int width = (int) b.u8 (e);
            list.push_back ({ width == 0 ? 256 : width, (int) b.u16 (e + 6), (int) b.u32 (e + 8), (int) b.u16 (e + 12) });
        }
        return list;
    }
    catch (const std::exception&)
    {
        return std::nullopt;
    }
}
}
