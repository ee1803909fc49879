// Fuzzes the package check: arbitrary bytes under each image name, either as
// they come (any length) or laid into an image of the name's exact length,
// sometimes sealed with a correct CRC so that the content checks are reached.
// A file that passes must really have the length, date code, version text
// and CRC the check claims; the CRC is recomputed bit by bit here.
#include "update/PackageFiles.h"
#include "status/UpdateStatus.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
// The bitwise definition: a 24-bit register, each byte ORed into the low
// eight bits and shifted up, 0x1102100 XORed in whenever bit 24 is set, two
// zero bytes at the end.
std::uint16_t referenceCrc (const std::uint8_t* bytes, std::size_t length)
{
    std::uint32_t reg = 0;

    for (std::size_t i = 0; i < length + 2; ++i)
    {
        reg |= i < length ? bytes[i] : 0u;

        for (int bit = 0; bit < 8; ++bit)
        {
            reg <<= 1;

            if ((reg & 0x1000000u) != 0)
                reg ^= 0x1102100u;
        }
    }

    return (std::uint16_t) (reg >> 8);
}

void require (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "package check: %s\n", what);
        std::abort();
    }
}

struct Name
{
    const char* name;
    juce::int64 length;
    bool main;
};

const Name names[] = {
    { "KVL330v105.bin", package::mainImageLength, true },
    { "kvlc1_dsp_prog.bin", 0x2E000, false },
    { "kvlc1_dsp_data.bin", 0x20000, false },
    { "kvlc1_dsp_cymbal_data.bin", 0x40000, false },
    { "KVLC1_DSP_DATA.bin", 0x20000, true },   // not a DSP name: checked as a main image
};
}

// libFuzzer calls this once per input.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;

    const auto& n = names[data[0] % (sizeof names / sizeof names[0])];
    const int mode = data[1] % 4;
    data += 2;
    size -= 2;

    std::vector<std::uint8_t> image;

    if (mode == 0)
    {
        image.assign (data, data + size);
    }
    else
    {
        // The input goes at the date code and version (where the checks look),
        // and at the start; the rest is zero.
        image.assign ((size_t) n.length, 0);
        const size_t half = size / 2;
        std::copy (data, data + std::min<size_t> (half, image.size()), image.begin());

        if (image.size() >= (size_t) package::dateCodeOffset + 4)
        {
            const auto tail = std::min<size_t> (size - half, 4);
            std::copy (data + half, data + half + tail, image.begin() + package::dateCodeOffset);
            const auto version = std::min<size_t> (size - half - tail, 4);
            std::copy (data + half + tail, data + half + tail + version, image.begin() + package::versionOffset);
        }

        if (mode >= 2 && image.size() >= 2)
        {
            const auto crc = package::imageCrc (image.size() - 2, image.data());
            image[image.size() - 2] = (std::uint8_t) crc;
            image[image.size() - 1] = (std::uint8_t) (crc >> 8);
        }
    }

    std::uint32_t dateCode = 0;
    juce::String version;
    const int result = package::checkImageBytes (n.name, image, n.length, &dateCode, &version);

    require (result == 1 || result == errFileSize || result == errFileContent || result == errFileCrc,
             "result outside the check's IDs");

    if (result != errFileSize)
        require ((juce::int64) image.size() == n.length, "a wrong length got past the length check");

    if (result == 1 && n.main)
    {
        require (package::isDateCodeValid (dateCode), "bad date code accepted");
        require (package::isVersionTextValid (version), "bad version text accepted");
        const auto stored = (std::uint16_t) (image[image.size() - 2] | (image[image.size() - 1] << 8));
        require (referenceCrc (image.data(), image.size() - 2) == stored, "bad CRC accepted");
    }

    // The table-driven CRC agrees with the bitwise definition on any bytes.
    if (mode == 0 && size < 4096)
        require (package::imageCrc (size, data) == referenceCrc (data, size), "CRC differs from its definition");

    return 0;
}
