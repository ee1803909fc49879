// The device side of the report protocol without any transport: one request
// in, at most one reply out, and one memory per target. VirtualDevice puts it
// behind a socket; tests may drive it directly.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

class DeviceModel
{
public:
    using Report = std::array<std::uint8_t, 64>;

    static constexpr int firstTarget = 241;
    static constexpr int lastTarget = 247;
    static constexpr int systemTarget = 0xF0;
    static constexpr std::uint32_t maxBlockLength = 0x20000;

    // Device error numbers of this device (see VirtualDevice.h).
    static constexpr int errorChecksum = 2;
    static constexpr int errorRefused = 5;

    DeviceModel (int busyPolls, std::map<int, int> errorForCommand);

    /** Answers one request; no value for the finish command, which has no reply. */
    std::optional<Report> handle (const Report& request);

    /** Memory of a target, null outside 241..247. */
    std::vector<std::uint8_t>* memory (int target);
    const std::vector<std::uint8_t>* memory (int target) const;

    std::uint64_t blocksWritten() const noexcept   { return committedBlocks; }
    /** Target of the block committed last, 0 when none yet. */
    int lastWrittenTarget() const noexcept         { return lastCommittedTarget; }

private:
    struct Block
    {
        int target = 0;
        std::uint32_t offset = 0;        // in the target's memory
        std::uint32_t length = 0;
        std::vector<std::uint8_t> data;
        int pendingLastChunk = 0;        // announced length of the next data report
        bool summed = false;
        bool written = false;
        int busyLeft = 0;
        int busyAnswers = 0;
    };

    Report reply (const Report& request, int code, int errorNumber = 0) const;
    Report infoReply (const Report& request) const;
    Report handleRegionCommand (const Report& request, int target, int command);

    int busyPolls;
    std::map<int, int> errorForCommand;
    std::map<int, std::vector<std::uint8_t>> memories;
    std::optional<Block> block;
    std::uint64_t committedBlocks = 0;
    int lastCommittedTarget = 0;
};

int virtualTargetSize (int target);
std::uint32_t virtualTargetAddress (int target);
