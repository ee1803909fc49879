// The update package: the main firmware image and the three DSP images that
// lie beside the program, their checks, and the scan that picks a package and
// fills the region table. Pure functions, so that the updater, the package
// checker tool and the tests share one implementation.
#pragma once

#include "UpdateRegion.h"

#include <juce_core/juce_core.h>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace package
{
constexpr juce::int64 mainImageLength  = 0x200000;
constexpr juce::int64 versionOffset    = 0x1D0000;
constexpr juce::int64 dateCodeOffset   = 0x1DFFFC;

// What a package holds, as bits of its flags: one DSP image each, or the main image.
constexpr int dspProgramFlag  = 1;
constexpr int dspDataFlag     = 2;
constexpr int dspCymbalFlag   = 4;
constexpr int mainPackageFlag = 8;

constexpr bool isMainPackage (int packageFlags)   { return packageFlags == mainPackageFlag; }

/** The package's kind in words, as the log, the history and the console
    name it: "main image", "DSP images", or empty before a scan found one. */
const char* packageKindText (int packageFlags);

/** Where one region of a package lives in its file and on the device. */
struct RegionLayout
{
    int index;
    juce::uint8 targetId;
    juce::int64 fileOffset;
    juce::int64 size;
    juce::int64 deviceAddress;
};

/** Regions 0 to 3: the four parts of the main image, all from the one file. */
constexpr RegionLayout mainRegions[4] = {
    { 0, 241, 0x000000, 0x90000, 0x000000 },
    { 1, 242, 0x090000, 0x90000, 0x090000 },
    { 2, 243, 0x120000, 0xB0000, 0x120000 },
    { 3, 247, 0x1D0000, 0x10000, 0x1D0000 },
};

/** Bytes of region 3 written when the device already has the image's date code. */
constexpr juce::int64 infoBlockShortSize = 0x1000;

struct DspImage
{
    const char* fileName;
    RegionLayout layout;   // fileOffset 0, size = the file's exact length
    int packageFlag;
};

/** Regions 4 to 6, in the order they are checked. */
constexpr DspImage dspImages[3] = {
    { "kvlc1_dsp_prog.bin",        { 4, 244, 0, 0x2E000, 0x120000 }, dspProgramFlag },
    { "kvlc1_dsp_data.bin",        { 5, 245, 0, 0x20000, 0x160000 }, dspDataFlag },
    { "kvlc1_dsp_cymbal_data.bin", { 6, 246, 0, 0x40000, 0x180000 }, dspCymbalFlag },
};

/** Date code bytes b0..b3 (b0 most significant) within the bounds of a BCD
    century, year, month and day; nothing else is tested. */
bool isDateCodeValid (std::uint32_t code);

/** Digit, ".", digit, digit; characters after the fourth are not examined. */
bool isVersionTextValid (const juce::String& text);

/** Four raw bytes taken one character each, as the image and the device store them. */
juce::String versionTextFromBytes (const std::uint8_t* bytes);

/** The CRC a main image carries in its last two bytes, low byte first; 0 for
    an image shorter than that. */
std::uint16_t storedCrc (const std::vector<std::uint8_t>& image);

/** CRC-16/XMODEM (polynomial 0x1021, initial 0, no reflection, no final XOR). */
std::uint16_t imageCrc (std::size_t length, const std::uint8_t* bytes);

/** Checks one image file: 1 when good, else a file error ID (0xE01 to 0xE05).
    Only regular files are read, and never more than expectedLength + 1 bytes.
    The date code and version text are checked and handed out for a main
    image; a file carrying one of the DSP names is checked by length only.
    When checkedOut is given, a good file's bytes are handed out too: they are
    what the transfer sends, so that nothing unchecked reaches the device. */
int validateImageFile (const juce::File& file, juce::int64 expectedLength,
                       std::uint32_t* dateCodeOut = nullptr, juce::String* versionOut = nullptr,
                       ImageBytes* checkedOut = nullptr);

/** The checks of validateImageFile after the read, on bytes already in memory. */
int checkImageBytes (const juce::String& fileName, const std::vector<std::uint8_t>& bytes, juce::int64 expectedLength,
                     std::uint32_t* dateCodeOut = nullptr, juce::String* versionOut = nullptr);

/** What a scan finds and leaves behind; the scan updates these in place. */
struct Package
{
    RegionTable regions;
    int packageFlags = 0;
    std::uint32_t fileDateCode = 0;
    juce::String fileVersion;
    juce::File mainImage;   // the chosen main candidate, if any
    /** Every update file the scan found, in the order it looked at them:
        the main candidates, then the DSP images that are there. */
    juce::Array<juce::File> filesFound;
};

/** Names in folder matching "KVL330v*.bin" (case ignored) that are not
    folders, in the order the file system lists them. */
juce::StringArray listMainCandidates (const juce::File& folder);

/** The candidate with the highest positive number in positions 7 to 9 of a
    14-character name; the first of equals wins. Empty when there is none. */
juce::String pickMainCandidate (const juce::StringArray& names);

/** Scans folder for a package and fills package. Returns the status the scan
    sets, or 0 when it leaves the status alone. */
int scanPackageFolder (const juce::File& folder, Package& package);

/** One check of a folder, made once by a command at its start: the package
    that command writes, whole, whatever the folder holds afterwards. The
    checked bytes are shared and never change, so every unit of a bench is
    given the same package. */
struct CheckedPackage
{
    juce::File folder;
    Package package;
    int status = 0;   // what the check sets the status word to; 0 leaves it alone
};

/** Scans and checks folder once (scanPackageFolder on an empty table). */
CheckedPackage checkPackageFolder (const juce::File& folder);

/** The update files in folder as names, sizes and modification times: two
    that differ tell that the folder changed (what a check would find may
    differ too). Reads no file's contents. */
juce::String folderFingerprint (const juce::File& folder);

/** Fills a region row from its layout, its file and the file's checked bytes. */
void fillRegion (UpdateRegion& region, const RegionLayout& layout, const juce::File& file, ImageBytes bytes);
}
