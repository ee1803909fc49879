// The collection header lists the offset of each face's table directory; the
// tables a directory points at may be shared between faces. The rebuilt font
// keeps the tables' order and checksums and places each table on a four-byte
// boundary, as the sfnt format requires.
#include "SfntCollection.h"

#include <cstring>
#include <vector>

namespace
{
constexpr juce::uint32 collectionTag = 0x74746366; // 'ttcf'
constexpr int sfntHeaderSize = 12;
constexpr int tableRecordSize = 16;
// Caps the record buffer at 256 * 16 = 4096 bytes, whatever the 16-bit count in a damaged header
// claims.
constexpr juce::uint32 maxTables = 256;

juce::uint32 readBigEndian32 (const void* bytes) noexcept
{
    return juce::ByteOrder::bigEndianInt (bytes);
}

juce::uint16 readBigEndian16 (const void* bytes) noexcept
{
    return juce::ByteOrder::bigEndianShort (bytes);
}

void writeBigEndian32 (juce::uint8* dest, juce::uint32 value) noexcept
{
    dest[0] = (juce::uint8) (value >> 24);
    dest[1] = (juce::uint8) (value >> 16);
    dest[2] = (juce::uint8) (value >> 8);
    dest[3] = (juce::uint8) value;
}

// True only when all size bytes arrive, so a file that ends early counts as a failure instead of
// leaving part of dest unset.
bool readAt (juce::FileInputStream& in, juce::int64 position, void* dest, size_t size)
{
    return in.setPosition (position) && in.read (dest, (int) size) == (int) size;
}

// One directory entry, its numbers in host byte order. The offset counts from the start of the
// file, not from the face's directory, so it can be read at directly.
struct TableRecord
{
    juce::uint8 tag[4];
    juce::uint32 checksum, offset, length;
};
}

juce::MemoryBlock SfntCollection::loadFace (const juce::File& file, int faceIndex)
{
    juce::FileInputStream in (file);

    if (in.failedToOpen() || faceIndex < 0)
        return {};

    const auto fileSize = in.getTotalLength();
    juce::uint8 header[12];

    if (! readAt (in, 0, header, sizeof (header)))
        return {};

    if (readBigEndian32 (header) != collectionTag)
    {
        juce::MemoryBlock whole;

        if (faceIndex == 0)
            file.loadFileAsData (whole);

        return whole;
    }

    const auto numFaces = readBigEndian32 (header + 8);

    if ((juce::uint32) faceIndex >= numFaces)
        return {};

    juce::uint8 offsetBytes[4];

    // The offsets follow the 12-byte header, four bytes per face: face 2 has its offset at 12 + 4
    // * 2 = 20.
    if (! readAt (in, 12 + 4 * (juce::int64) faceIndex, offsetBytes, sizeof (offsetBytes)))
        return {};

    const juce::int64 directoryOffset = readBigEndian32 (offsetBytes);
    juce::uint8 sfntHeader[sfntHeaderSize];

    if (! readAt (in, directoryOffset, sfntHeader, sizeof (sfntHeader)))
        return {};

    const juce::uint32 numTables = readBigEndian16 (sfntHeader + 4);

    if (numTables == 0 || numTables > maxTables)
        return {};

    std::vector<juce::uint8> recordBytes (numTables * tableRecordSize);

    if (! readAt (in, directoryOffset + sfntHeaderSize, recordBytes.data(), recordBytes.size()))
        return {};

    std::vector<TableRecord> tables (numTables);
    // Summed in 64 bits, because tables that share bytes in the file are each counted in full and
    // the total may exceed the file's size.
    juce::uint64 newSize = sfntHeaderSize + (juce::uint64) numTables * tableRecordSize;

    for (juce::uint32 i = 0; i < numTables; ++i)
    {
        const auto* record = recordBytes.data() + i * tableRecordSize;
        auto& table = tables[i];
        std::memcpy (table.tag, record, 4);
        table.checksum = readBigEndian32 (record + 4);
        table.offset = readBigEndian32 (record + 8);
        table.length = readBigEndian32 (record + 12);

        // Widened before adding: in 32 bits an offset near the top of the range could wrap to a
        // small sum and pass. Checked before the font's memory is allocated.
        if ((juce::uint64) table.offset + table.length > (juce::uint64) fileSize)
            return {};

        // Rounds up to a multiple of four: 10 becomes 12, and 12 stays 12. The copying loop must
        // advance by the same rule, or its writes would not fit this size.
        newSize += (table.length + 3u) & ~3u;
    }

    // Zero-filled, so the padding after a table needs no writing of its own.
    juce::MemoryBlock font ((size_t) newSize, true);
    auto* out = static_cast<juce::uint8*> (font.getData());

    // sfnt version and the binary-search fields describe the same table count.
    std::memcpy (out, sfntHeader, sfntHeaderSize);

    // The first table follows the directory: 10 tables give 12 + 160 = 172, a multiple of four for
    // every count.
    juce::uint32 nextOffset = (juce::uint32) (sfntHeaderSize + numTables * tableRecordSize);

    for (juce::uint32 i = 0; i < numTables; ++i)
    {
        const auto& table = tables[i];
        auto* record = out + sfntHeaderSize + i * tableRecordSize;
        std::memcpy (record, table.tag, 4);
        writeBigEndian32 (record + 4, table.checksum);
        writeBigEndian32 (record + 8, nextOffset);
        writeBigEndian32 (record + 12, table.length);

        // An empty table keeps its record but has nothing to read. A failed read drops the
        // half-built font.
        if (table.length > 0 && ! readAt (in, table.offset, out + nextOffset, table.length))
            return {};

        nextOffset += (table.length + 3u) & ~3u;
    }

    return font;
}

bool SfntCollection::useTypographicLineHeight (juce::MemoryBlock& font)
{
    auto* data = static_cast<juce::uint8*> (font.getData());
    const auto size = font.getSize();

    if (size < sfntHeaderSize)
        return false;

    const juce::uint32 numTables = readBigEndian16 (data + 4);

    if (size < sfntHeaderSize + (size_t) numTables * tableRecordSize)
        return false;

    // Skips an entry that is too short or runs past the data and goes on looking. The pointer
    // leads into the font's own block, so it holds only while that block is not resized.
    auto findTable = [&] (const char* tag, size_t minimumLength) -> juce::uint8*
    {
        for (juce::uint32 i = 0; i < numTables; ++i)
        {
            const auto* record = data + sfntHeaderSize + i * tableRecordSize;
            const auto offset = readBigEndian32 (record + 8);
            const auto length = readBigEndian32 (record + 12);

            if (std::memcmp (record, tag, 4) == 0 && length >= minimumLength
                && (juce::uint64) offset + length <= size)
                return data + offset;
        }

        return nullptr;
    };

    // Each minimum covers the six bytes copied below: 4 + 6 = 10 here and 68 + 6 = 74 for OS/2.
    auto* hhea = findTable ("hhea", 10);
    auto* os2 = findTable ("OS/2", 74);

    if (hhea == nullptr || os2 == nullptr)
        return false;

    // hhea ascender, descender and line gap from OS/2 sTypoAscender, sTypoDescender and sTypoLineGap.
    std::memcpy (hhea + 4, os2 + 68, 6);
    return true;
}
