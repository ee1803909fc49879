// The virtual KVL-330's protocol state: block start, data chunks, last-chunk
// length, byte sum and status polls, with the block committed to memory only
// when a poll answers "written".
#include "DeviceModel.h"

#include <algorithm>
#include <numeric>

namespace
{
    struct TargetRegion { int target; std::uint32_t address; int size; };

    constexpr TargetRegion targetRegions[] = {
        { 241, 0x000000, 0x90000 },
        { 242, 0x090000, 0x90000 },
        { 243, 0x120000, 0xB0000 },
        { 244, 0x120000, 0x2E000 },
        { 245, 0x160000, 0x20000 },
        { 246, 0x180000, 0x40000 },
        { 247, 0x1D0000, 0x10000 },
    };

    const TargetRegion* findRegion (int target)
    {
        for (auto& r : targetRegions)
            if (r.target == target)
                return &r;
        return nullptr;
    }

    std::uint32_t getLe32 (const std::uint8_t* p)
    {
        return std::uint32_t (p[0]) | (std::uint32_t (p[1]) << 8) | (std::uint32_t (p[2]) << 16) | (std::uint32_t (p[3]) << 24);
    }

    enum Command { cmdStateQuery = 0, cmdInfoQuery, cmdBlockStart, cmdData, cmdBlockChecksum,
                   cmdBlockStatus, cmdFinish, cmdLastChunkLength, cmdBeginUpdate };
    enum Reply { replyOk = 0x80, replyError = 0x81, replyInfo = 0x82, replyBusy1 = 0x83,
                 replyBusy2 = 0x84, replyBlockWritten = 0x85 };

    constexpr int chunkSize = 62;
}

int virtualTargetSize (int target)
{
    auto* r = findRegion (target);
    return r != nullptr ? r->size : 0;
}

std::uint32_t virtualTargetAddress (int target)
{
    auto* r = findRegion (target);
    return r != nullptr ? r->address : 0;
}

DeviceModel::DeviceModel (int polls, std::map<int, int> errors)
    : busyPolls (std::max (0, polls)), errorForCommand (std::move (errors))
{
    for (auto& r : targetRegions)
        memories[r.target].assign ((size_t) r.size, 0xFF);
}

std::vector<std::uint8_t>* DeviceModel::memory (int target)
{
    auto it = memories.find (target);
    return it != memories.end() ? &it->second : nullptr;
}

const std::vector<std::uint8_t>* DeviceModel::memory (int target) const
{
    auto it = memories.find (target);
    return it != memories.end() ? &it->second : nullptr;
}

DeviceModel::Report DeviceModel::reply (const Report& request, int code, int errorNumber) const
{
    Report r {};
    r[0] = request[0];
    r[1] = (std::uint8_t) code;
    r[2] = (std::uint8_t) errorNumber;
    return r;
}

DeviceModel::Report DeviceModel::infoReply (const Report& request) const
{
    auto r = reply (request, replyInfo);
    auto& info = memories.at (lastTarget);
    std::copy_n (info.begin() + 0xFFFC, 4, r.begin() + 2);   // date code, big-endian as stored
    std::copy_n (info.begin(), 4, r.begin() + 7);            // version text
    return r;
}

std::optional<DeviceModel::Report> DeviceModel::handle (const Report& request)
{
    const int target = request[0];
    const int command = request[1];

    auto forced = errorForCommand.find (command);
    if (forced != errorForCommand.end())
        return reply (request, replyError, forced->second);

    if (target == systemTarget)
    {
        switch (command)
        {
            case cmdStateQuery: return reply (request, replyOk);
            case cmdInfoQuery:  return infoReply (request);
            case cmdFinish:     block.reset(); return std::nullopt;
            default:            return reply (request, replyError, errorRefused);
        }
    }

    if (findRegion (target) == nullptr)
        return reply (request, replyError, errorRefused);

    return handleRegionCommand (request, target, command);
}

DeviceModel::Report DeviceModel::handleRegionCommand (const Report& request, int target, int command)
{
    const auto refuse = [&] { return reply (request, replyError, errorRefused); };
    const bool blockOpen = block.has_value() && block->target == target && ! block->summed;

    switch (command)
    {
        case cmdBeginUpdate:
            block.reset();
            return reply (request, replyOk);

        case cmdBlockStart:
        {
            block.reset();
            const auto* region = findRegion (target);
            const std::uint64_t address = getLe32 (&request[2]);
            const std::uint64_t length = getLe32 (&request[7]);

            if (address < region->address || length == 0 || length > maxBlockLength
                 || address - region->address + length > (std::uint64_t) region->size)
                return refuse();

            Block b;
            b.target = target;
            b.offset = (std::uint32_t) (address - region->address);
            b.length = (std::uint32_t) length;
            b.data.reserve (b.length);
            block = std::move (b);
            return reply (request, replyOk);
        }

        case cmdLastChunkLength:
        {
            const int n = request[2];
            if (! blockOpen || n < 1 || n > chunkSize)
                return refuse();
            block->pendingLastChunk = n;
            return reply (request, replyOk);
        }

        case cmdData:
        {
            if (! blockOpen)
                return refuse();

            const size_t n = block->pendingLastChunk > 0 ? (size_t) block->pendingLastChunk : (size_t) chunkSize;
            block->pendingLastChunk = 0;

            if (block->data.size() + n > block->length)
                return refuse();

            block->data.insert (block->data.end(), request.begin() + 2, request.begin() + 2 + (long) n);
            return reply (request, replyOk);
        }

        case cmdBlockChecksum:
        {
            if (! blockOpen || block->data.size() != block->length)
                return refuse();

            const std::uint32_t sum = std::accumulate (block->data.begin(), block->data.end(), std::uint32_t (0));
            if (sum != getLe32 (&request[2]))
            {
                block.reset();
                return reply (request, replyError, errorChecksum);
            }

            block->summed = true;
            block->busyLeft = busyPolls;
            return reply (request, replyOk);
        }

        case cmdBlockStatus:
        {
            if (! block.has_value() || block->target != target || ! block->summed)
                return refuse();

            if (block->written)
                return reply (request, replyBlockWritten);

            if (block->busyLeft > 0)
            {
                --block->busyLeft;
                return reply (request, (block->busyAnswers++ % 2) == 0 ? replyBusy1 : replyBusy2);
            }

            auto& mem = memories.at (target);
            std::copy (block->data.begin(), block->data.end(), mem.begin() + block->offset);
            block->written = true;
            ++committedBlocks;
            lastCommittedTarget = target;
            return reply (request, replyBlockWritten);
        }

        default:
            return refuse();
    }
}
