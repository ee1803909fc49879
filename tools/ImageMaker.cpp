// Pseudo-random image contents from a small xorshift generator, so that the
// same seed always gives the same image.
#include "ImageMaker.h"
#include "update/ByteOrder.h"
#include "update/PackageFiles.h"

namespace package
{
namespace
{
std::vector<std::uint8_t> randomBytes (std::size_t length, std::uint32_t seed)
{
    // Each step of the state yields eight bytes, and the inner loop stops at the end of the
    // vector: a length of 10 takes two steps, the second filling just two bytes.
    std::vector<std::uint8_t> bytes (length);
    std::uint64_t state = 0x9E3779B97F4A7C15ull ^ (std::uint64_t (seed) * 0xBF58476D1CE4E5B9ull);

    for (std::size_t i = 0; i < length; i += 8)
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;

        // Shifting takes the low byte first whatever the host's byte order, so a seed gives the
        // same bytes on every machine.
        for (std::size_t j = 0; j < 8 && i + j < length; ++j)
            bytes[i + j] = static_cast<std::uint8_t> (state >> (8 * j));
    }

    return bytes;
}
}

void sealMainImage (std::vector<std::uint8_t>& image)
{
    // The lengths below are unsigned, so size() - 2 would wrap round for a shorter image.
    if (image.size() < 2)
        return;

    const auto crc = imageCrc (image.size() - 2, image.data());
    byteorder::putLittleEndian16 (image.data() + image.size() - 2, crc);
}

std::vector<std::uint8_t> makeMainImage (const juce::String& version, std::uint32_t dateCode, std::uint32_t seed)
{
    auto image = randomBytes ((std::size_t) mainImageLength, seed);

    for (int i = 0; i < 4; ++i)
        image[(std::size_t) versionOffset + (std::size_t) i] = static_cast<std::uint8_t> (version[i]);

    byteorder::putBigEndian32 (image.data() + dateCodeOffset, dateCode);

    // Sealed last, since the CRC covers the version and date code written above.
    sealMainImage (image);
    return image;
}

std::vector<std::uint8_t> makeDspImage (int dspIndex, std::uint32_t seed)
{
    const auto& dsp = dspImages[juce::jlimit (0, 2, dspIndex)];
    // The index is mixed into the seed, so the three kinds differ even when made with one seed.
    return randomBytes ((std::size_t) dsp.layout.size, seed ^ (0x5A5A0000u + (std::uint32_t) dspIndex));
}

bool writeImage (const juce::File& file, const std::vector<std::uint8_t>& bytes)
{
    return file.replaceWithData (bytes.data(), bytes.size());
}
}
