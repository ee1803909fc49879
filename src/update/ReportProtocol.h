// The 64-byte reports the updater exchanges with the device: command and
// reply codes, the builders of every output report, and the byte sum that
// closes each block. Numbers in reports are little-endian unless noted.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kvl330hid.h"

namespace protocol
{
constexpr int reportSize = KVL330HID_REPORT_SIZE;
constexpr int chunkSize = 62;              // data bytes carried by one cmdData report
constexpr std::int64_t blockSize = 0x20000;
constexpr std::uint8_t targetSystem = 0xF0;

enum Command : std::uint8_t
{
    cmdStateQuery      = 0,
    cmdInfoQuery       = 1,
    cmdBlockStart      = 2,
    cmdData            = 3,
    cmdBlockChecksum   = 4,
    cmdBlockStatus     = 5,
    cmdFinish          = 6,
    cmdLastChunkLength = 7,
    cmdBeginUpdate     = 8
};

enum Reply : std::uint8_t
{
    replyOk           = 0x80,
    replyError        = 0x81,
    replyInfo         = 0x82,
    replyBusy         = 0x83,
    replyBusyWriting  = 0x84,
    replyBlockWritten = 0x85
};

struct Range
{
    std::uint32_t address;
    std::uint32_t length;
};

/** The information-block range announced by cmdBeginUpdate, chosen by the
    index of the first region to be written. */
Range beginRange (int firstRegionIndex);

void buildStateQuery (std::uint8_t* report);
void buildInfoQuery (std::uint8_t* report);
void buildFinish (std::uint8_t* report);
void buildBeginUpdate (std::uint8_t* report, std::uint8_t target, int firstRegionIndex);
void buildBlockStart (std::uint8_t* report, std::uint8_t target, std::uint32_t address, std::uint32_t length);
void buildData (std::uint8_t* report, std::uint8_t target, const std::uint8_t* bytes, std::size_t count);
void buildLastChunkLength (std::uint8_t* report, std::uint8_t target, std::uint8_t count);
void buildBlockChecksum (std::uint8_t* report, std::uint8_t target, std::uint32_t sum);
void buildBlockStatus (std::uint8_t* report, std::uint8_t target);

/** Sum of all bytes, each unsigned, modulo 2^32. */
std::uint32_t byteSum (const std::uint8_t* bytes, std::size_t length);
}
