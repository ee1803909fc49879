// Builders of the output reports; each clears the whole report first so that
// bytes without a parameter are zero.
#include "ReportProtocol.h"
#include "ByteOrder.h"

#include <algorithm>
#include <cstring>

namespace protocol
{
namespace
{
void start (std::uint8_t* report, std::uint8_t target, Command command)
{
    std::memset (report, 0, reportSize);
    report[0] = target;
    report[1] = command;
}

// Fills bytes 2 to 10 of a report that start() has already cleared and headed; called before it,
// the range would be wiped. For region 0's begin range, 0x1D0000 and 0x10000, the bytes are 00 00
// 1D 00, FF, 00 00 01 00.
void putRange (std::uint8_t* report, std::uint32_t address, std::uint32_t length)
{
    byteorder::putLittleEndian32 (report + 2, address);
    report[6] = 0xFF;
    byteorder::putLittleEndian32 (report + 7, length);
}
}

Range beginRange (int firstRegionIndex)
{
    switch (firstRegionIndex)
    {
        case 0:  return { 0x1D0000, 0x10000 };
        case 1:  return { 0x1D0000, 0x1000 };
        // Other regions announce an empty range, address and length both zero.
        default: return { 0, 0 };
    }
}

void buildStateQuery (std::uint8_t* report)   { start (report, targetSystem, cmdStateQuery); }
void buildInfoQuery (std::uint8_t* report)    { start (report, targetSystem, cmdInfoQuery); }
void buildFinish (std::uint8_t* report)       { start (report, targetSystem, cmdFinish); }

void buildBeginUpdate (std::uint8_t* report, std::uint8_t target, int firstRegionIndex)
{
    start (report, target, cmdBeginUpdate);
    const auto range = beginRange (firstRegionIndex);
    putRange (report, range.address, range.length);
}

void buildBlockStart (std::uint8_t* report, std::uint8_t target, std::uint32_t address, std::uint32_t length)
{
    start (report, target, cmdBlockStart);
    putRange (report, address, length);
}

void buildData (std::uint8_t* report, std::uint8_t target, const std::uint8_t* bytes, std::size_t count)
{
    start (report, target, cmdData);
    // Two header bytes and 62 data bytes fill the 64-byte report, so the limit keeps a larger
    // count inside it; a shorter chunk is followed by zeros.
    std::memcpy (report + 2, bytes, std::min<std::size_t> (count, chunkSize));
}

void buildLastChunkLength (std::uint8_t* report, std::uint8_t target, std::uint8_t count)
{
    start (report, target, cmdLastChunkLength);
    // The worker sends this just before a block's last chunk. A full block of 131072 bytes is 2114
    // chunks of 62 and a last one of 4, so count is then 4.
    report[2] = count;
}

void buildBlockChecksum (std::uint8_t* report, std::uint8_t target, std::uint32_t sum)
{
    start (report, target, cmdBlockChecksum);
    byteorder::putLittleEndian32 (report + 2, sum);
}

void buildBlockStatus (std::uint8_t* report, std::uint8_t target)
{
    start (report, target, cmdBlockStatus);
}

std::uint32_t byteSum (const std::uint8_t* bytes, std::size_t length)
{
    // A full block of 0xFF bytes sums to 0x1FE0000, so no block wraps the 32 bits.
    std::uint32_t sum = 0;

    for (std::size_t i = 0; i < length; ++i)
        sum += bytes[i];

    return sum;
}
}
