// Checks of the update image files and the scan that chooses the package.
#include "PackageFiles.h"
#include "ByteOrder.h"
#include "status/UpdateStatus.h"
#include "platform/FileAccess.h"

#include <array>
#include <cstdlib>
#include <memory>
#include <new>

namespace package
{
namespace
{
// The only places where the check touches the file system directly; the
// system's own calls, so that a FIFO or a device node bearing an image's name
// is never read and can neither block nor run on without end.
bool pathExists (const juce::File& file)
{
    return fileAccess::pathExists (file.getFullPathName().toStdString());
}

/** At most maxBytes of a regular file; false when it cannot be opened, is
    not a regular file, or a read fails. */
bool readRegularFile (const juce::File& file, std::int64_t maxBytes, std::vector<std::uint8_t>& bytes)
{
    bytes.clear();

    if (file.getFullPathName().isEmpty() || maxBytes < 0)
        return false;

    try
    {
        bytes.resize ((size_t) maxBytes);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }

    const auto count = fileAccess::readRegularFile (file.getFullPathName().toStdString(), 0, bytes.data(), maxBytes);
    // The size becomes the number of bytes read, which checkImageBytes compares with the expected
    // length. A negative count is a failure and leaves the buffer empty.
    bytes.resize (count >= 0 ? (size_t) count : 0);
    return count >= 0;
}

// Slicing by eight: crcTables[k][b] is the CRC of byte b followed by k zero
// bytes, so eight input bytes fold into the register with eight lookups.
using CrcTables = std::array<std::array<std::uint16_t, 256>, 8>;

// Table 0 takes each byte through eight shift steps; each later table carries the one before it
// through one more zero byte. Byte 1 reaches 0x8000 after seven shifts and the eighth gives
// 0x1021, so tables[0][1] is 0x1021.
CrcTables makeCrcTables()
{
    CrcTables tables {};

    for (unsigned int byte = 0; byte < 256; ++byte)
    {
        auto crc = static_cast<std::uint16_t> (byte << 8);

        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t> ((crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1);

        tables[0][byte] = crc;
    }

    for (size_t k = 1; k < tables.size(); ++k)
        for (size_t byte = 0; byte < 256; ++byte)
        {
            const auto previous = tables[k - 1][byte];
            // For byte 1 in table 1, previous is 0x1021: 0x2100 ^ tables[0][0x10], which is
            // 0x1231, gives 0x3331.
            tables[k][byte] = static_cast<std::uint16_t> ((previous << 8) ^ tables[0][previous >> 8]);
        }

    return tables;
}

// Filled during static initialisation and only read afterwards, so threads share it without a
// lock. Another file's static initialiser must not rely on it being filled yet.
const CrcTables crcTables = makeCrcTables();

bool isDigit (juce::juce_wchar c)    { return c >= '0' && c <= '9'; }

// Case counts here: a DSP name in other capitals is taken for a main image by checkImageBytes.
bool isDspFileName (const juce::String& name)
{
    for (const auto& dsp : dspImages)
        if (name == dsp.fileName)
            return true;

    return false;
}
}

// BCD keeps numeric order, so each byte is compared undecoded. 0x20230415 passes, as 0x20, 0x23,
// 0x04 and 0x15 are within their bounds; an erased 0xFFFFFFFF fails on its first byte.
bool isDateCodeValid (std::uint32_t code)
{
    return ((code >> 24) & 0xFF) <= 0x20
        && ((code >> 16) & 0xFF) <= 0x50
        && ((code >> 8) & 0xFF) <= 0x12
        && (code & 0xFF) <= 0x31;
}

// "1.05" passes; "10.5" fails because its second character is not the point.
bool isVersionTextValid (const juce::String& text)
{
    return text.length() >= 4
        && isDigit (text[0]) && text[1] == '.' && isDigit (text[2]) && isDigit (text[3]);
}

// Bytes 0x31 0x2E 0x30 0x35 give "1.05". Unusable bytes still give four characters, so the caller
// has to test the text with isVersionTextValid.
juce::String versionTextFromBytes (const std::uint8_t* bytes)
{
    juce::String text;

    // A zero byte would end the text early; it can never pass the check anyway.
    for (int i = 0; i < 4; ++i)
        text += juce::String::charToString (static_cast<juce::juce_wchar> (bytes[i] != 0 ? bytes[i] : '?'));

    return text;
}

// The main flag must stand alone to count as a main image; any other nonzero value, such as 1 | 4,
// reads as DSP images.
const char* packageKindText (int packageFlags)
{
    return isMainPackage (packageFlags) ? "main image" : packageFlags != 0 ? "DSP images" : "";
}

// The 0 for a short image can also be a genuine CRC, so it does not signal an error.
std::uint16_t storedCrc (const std::vector<std::uint8_t>& image)
{
    return image.size() >= 2 ? byteorder::readLittleEndian16 (image.data() + image.size() - 2) : std::uint16_t { 0 };
}

std::uint16_t imageCrc (std::size_t length, const std::uint8_t* bytes)
{
    const auto& t = crcTables;
    std::uint16_t crc = 0;
    std::size_t i = 0;

    for (; i + 8 <= length; i += 8)
    {
        const auto* b = bytes + i;
        // The 16-bit register overlaps only the first two bytes, so only b[0] and b[1] are mixed
        // with it. Each table index is the number of bytes that follow in the block: seven after
        // b[0], none after b[7].
        crc = static_cast<std::uint16_t> (t[7][b[0] ^ (crc >> 8)] ^ t[6][b[1] ^ (crc & 0xFF)]
                                        ^ t[5][b[2]] ^ t[4][b[3]] ^ t[3][b[4]]
                                        ^ t[2][b[5]] ^ t[1][b[6]] ^ t[0][b[7]]);
    }

    // Takes the last 0 to 7 bytes singly. A main image without its CRC has 0x1FFFFE bytes, which
    // leaves six for this loop.
    for (; i < length; ++i)
        crc = static_cast<std::uint16_t> ((crc << 8) ^ t[0][((crc >> 8) ^ bytes[i]) & 0xFF]);

    return crc;
}

int validateImageFile (const juce::File& file, juce::int64 expectedLength,
                       std::uint32_t* dateCodeOut, juce::String* versionOut, ImageBytes* checkedOut)
{
    if (! pathExists (file))
        return errNoUpdateFile;

    // One byte more than expected is enough to tell that a file is too long.
    auto bytes = std::make_shared<std::vector<std::uint8_t>>();

    if (! readRegularFile (file, expectedLength + 1, *bytes))
        return errFileRead;

    const int result = checkImageBytes (file.getFileName(), *bytes, expectedLength, dateCodeOut, versionOut);

    // The bytes are handed out only after they pass; on failure the caller's pointer keeps what it
    // had.
    if (result == 1 && checkedOut != nullptr)
        *checkedOut = std::move (bytes);

    return result;
}

// The checks run from cheapest to dearest, with the CRC last. The date code and version are handed
// out before they are judged, so a refused image may still have filled them; a DSP image leaves
// both untouched.
int checkImageBytes (const juce::String& fileName, const std::vector<std::uint8_t>& data, juce::int64 expectedLength,
                     std::uint32_t* dateCodeOut, juce::String* versionOut)
{
    if ((juce::int64) data.size() != expectedLength)
        return errFileSize;

    if (isDspFileName (fileName))
        return 1;

    // Keeps the reads below inside the data: the date code ends at 0x1E0000, beyond the version
    // text, and the size already equals expectedLength.
    if (expectedLength < dateCodeOffset + 4)
        return errFileContent;

    const auto dateCode = byteorder::readBigEndian32 (data.data() + dateCodeOffset);

    if (dateCodeOut != nullptr)
        *dateCodeOut = dateCode;

    if (! isDateCodeValid (dateCode))
        return errFileContent;

    const auto version = versionTextFromBytes (data.data() + versionOffset);

    if (versionOut != nullptr)
        *versionOut = version;

    if (! isVersionTextValid (version))
        return errFileContent;

    // The CRC covers everything except its own two bytes at the end.
    if (imageCrc (data.size() - 2, data.data()) != storedCrc (data))
        return errFileCrc;

    return 1;
}

juce::StringArray listMainCandidates (const juce::File& folder)
{
    juce::StringArray names;

    // Hidden files count; folders do not (a FIFO or other node does).
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
    {
        const auto name = entry.getFile().getFileName();

        // "KVL330v.bin", 11 characters with no number, is listed too, although pickMainCandidate
        // passes over it.
        if (name.startsWithIgnoreCase ("KVL330v") && name.endsWithIgnoreCase (".bin") && name.length() >= 11)
            names.add (name);
    }

    return names;
}

juce::String pickMainCandidate (const juce::StringArray& names)
{
    juce::String best;
    int bestNumber = 0;

    for (const auto& name : names)
    {
        if (name.length() != 14)
            continue;

        // The prefix fills positions 0 to 6 and ".bin" positions 10 to 13, so "KVL330v123.bin"
        // gives 123. Text that does not start with a number gives 0 and cannot win.
        const auto number = std::atoi (name.substring (7, 10).toRawUTF8());

        // The strict comparison keeps the first of equal numbers and, with bestNumber starting at
        // 0, refuses "000".
        if (number > bestNumber)
        {
            bestNumber = number;
            best = name;
        }
    }

    return best;
}

// Leaves region.state alone; the scan sets that itself, for refused files as well.
void fillRegion (UpdateRegion& region, const RegionLayout& layout, const juce::File& file, ImageBytes bytes)
{
    region.file = file;
    region.bytes = std::move (bytes);
    region.size = layout.size;
    region.fileOffset = layout.fileOffset;
    region.deviceAddress = layout.deviceAddress;
    region.targetId = layout.targetId;
}

int scanPackageFolder (const juce::File& folder, Package& package)
{
    const auto candidates = listMainCandidates (folder);
    const auto best = pickMainCandidate (candidates);
    package.filesFound.clear();
    for (const auto& name : candidates)
        package.filesFound.add (folder.getChildFile (name));
    for (const auto& dsp : dspImages)
        if (pathExists (folder.getChildFile (dsp.fileName)))
            package.filesFound.add (folder.getChildFile (dsp.fileName));

    package.mainImage = best.isNotEmpty() ? folder.getChildFile (best) : juce::File();

    bool anyDsp = false;

    for (const auto& dsp : dspImages)
        anyDsp = anyDsp || pathExists (folder.getChildFile (dsp.fileName));

    // A single DSP file, even a bad one, decides the package kind: the main image is then not
    // checked at all.
    if (anyDsp)
    {
        bool anyGood = false;

        for (const auto& dsp : dspImages)
        {
            const auto file = folder.getChildFile (dsp.fileName);
            ImageBytes checked;
            const int result = validateImageFile (file, dsp.layout.size, nullptr, nullptr, &checked);
            auto& region = package.regions[(size_t) dsp.layout.index];
            // Recorded for missing and refused images too, so each DSP row tells its own result.
            region.state = result;

            if (result == 1)
            {
                fillRegion (region, dsp.layout, file, std::move (checked));
                package.packageFlags |= dsp.packageFlag;
                anyGood = true;
            }
        }

        // One good image is enough for a package; the flags name only the good ones.
        return anyGood ? 0 : errProtocol;
    }

    if (best.isNotEmpty() && pathExists (package.mainImage))
    {
        ImageBytes checked;
        const int result = validateImageFile (package.mainImage, mainImageLength,
                                              &package.fileDateCode, &package.fileVersion, &checked);

        // The four regions come from one file, so they share its result, good or bad.
        for (const auto& layout : mainRegions)
            package.regions[(size_t) layout.index].state = result;

        if (result == 1)
        {
            // The pointer is copied, not moved, because all four rows refer to the same checked
            // bytes.
            for (const auto& layout : mainRegions)
                fillRegion (package.regions[(size_t) layout.index], layout, package.mainImage, checked);

            package.packageFlags = mainPackageFlag;
            return 0;
        }

        // The file vanished between the listing and the check.
        return result == errNoUpdateFile ? errProtocol : result;
    }

    package.packageFlags = 0;
    // Also reached when main candidates exist but none has a usable number in its name.
    return errNoUpdateFile;
}

// Starts from a fresh Package because the scan adds DSP flags to those already there and does not
// reset rows it passes over.
CheckedPackage checkPackageFolder (const juce::File& folder)
{
    CheckedPackage checked;
    checked.folder = folder;
    for (auto& region : checked.package.regions)
        region.state = regionAbsent;
    checked.status = scanPackageFolder (folder, checked.package);
    return checked;
}

juce::String folderFingerprint (const juce::File& folder)
{
    auto names = listMainCandidates (folder);
    for (const auto& dsp : dspImages)
        names.add (dsp.fileName);

    juce::String fingerprint;
    for (const auto& name : names)
    {
        const auto file = folder.getChildFile (name);
        // A missing DSP image adds no line, so its arrival or removal changes the text. The main
        // candidates keep their listing order, so a different order changes it as well.
        if (pathExists (file))
            fingerprint << name << ' ' << file.getSize() << ' ' << file.getLastModificationTime().toMilliseconds() << '\n';
    }
    return fingerprint;
}
}
