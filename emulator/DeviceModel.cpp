// The virtual KVL-330's protocol state: block start, data chunks, last-chunk
// length, byte sum and status polls, with the block committed to memory only
// when a poll answers "written".
#include "DeviceModel.h"

#include <algorithm>
#include <numeric>

namespace
{
    // One target's window in the device's address space. Block starts are checked against it, and
    // the constructor sizes that target's memory from it.
    struct TargetRegion { int target; std::uint32_t address; int size; };

    // Address ranges may overlap: 243 spans 0x120000 to 0x1D0000 and so covers 244, 245 and 246.
    // Each target still has its own buffer, so a block committed to 243 does not show up in the
    // memory of 244. No size may drop below 0x10000 while infoReply can read that target, because
    // it reads up to offset 0xFFFF.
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

    // These values are the command byte of a request and follow from the position in the list,
    // from 0 for cmdStateQuery to 8 for cmdBeginUpdate. A name inserted in the middle would
    // renumber those after it.
    enum Command { cmdStateQuery = 0, cmdInfoQuery, cmdBlockStart, cmdData, cmdBlockChecksum,
                   cmdBlockStatus, cmdFinish, cmdLastChunkLength, cmdBeginUpdate };
    enum Reply { replyOk = 0x80, replyError = 0x81, replyInfo = 0x82, replyBusy1 = 0x83,
                 replyBusy2 = 0x84, replyBlockWritten = 0x85 };

    // Payload bytes of a full data report, which follow the target and command bytes.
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

// A negative poll count becomes 0, so the first status poll after a good checksum commits the
// block. Every target starts filled with 0xFF.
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

// Echoes the request's target byte, then puts the code in byte 1 and the error number in byte 2;
// the remaining bytes are zero.
DeviceModel::Report DeviceModel::reply (const Report& request, int code, int errorNumber) const
{
    Report r {};
    r[0] = request[0];
    r[1] = (std::uint8_t) code;
    r[2] = (std::uint8_t) errorNumber;
    return r;
}

// Takes both fields from the memory of lastTarget, so the answer changes once a block covering
// them is committed there. Bytes 2 to 5 carry the date code, byte 6 stays zero and bytes 7 to 10
// carry the version.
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

    // Forced errors come before any state is touched and apply whatever the target, so an open
    // block stays as it was.
    auto forced = errorForCommand.find (command);
    if (forced != errorForCommand.end())
        return reply (request, replyError, forced->second);

    if (target == systemTarget)
    {
        switch (command)
        {
            case cmdStateQuery: return reply (request, replyOk);
            case cmdInfoQuery:  return infoReply (request);
            // Finish is the one command without a reply. It drops the current block, but what was
            // already committed stays in memory.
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
    // Data, last-chunk length and checksum need a block of the same target that has not passed its
    // checksum yet. A request for another target is refused without disturbing the open block.
    const bool blockOpen = block.has_value() && block->target == target && ! block->summed;

    switch (command)
    {
        case cmdBeginUpdate:
            block.reset();
            return reply (request, replyOk);

        case cmdBlockStart:
        {
            // Dropped before the checks, so a refused block start also leaves no earlier block
            // open.
            block.reset();
            const auto* region = findRegion (target);
            const std::uint64_t address = getLe32 (&request[2]);
            const std::uint64_t length = getLe32 (&request[7]);

            // The first test keeps the subtraction from wrapping, and 64-bit values keep the sum
            // from overflowing. For target 247, address 0x1D8000 gives offset 0x8000, so a length
            // of 0x8000 just fits the region's 0x10000 and 0x8001 is refused.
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

            // A block whose length is no multiple of 62 needs its last length announced. For 130
            // bytes, two full chunks make 124, then a length of 6 must come before the third;
            // without it 124 + 62 = 186 would exceed 130 and be refused.
            const size_t n = block->pendingLastChunk > 0 ? (size_t) block->pendingLastChunk : (size_t) chunkSize;
            // The announced length holds for one data report, and is used up even if that report
            // is refused below.
            block->pendingLastChunk = 0;

            if (block->data.size() + n > block->length)
                return refuse();

            block->data.insert (block->data.end(), request.begin() + 2, request.begin() + 2 + (long) n);
            return reply (request, replyOk);
        }

        case cmdBlockChecksum:
        {
            // An incomplete block is refused but stays open, so the host can still send the rest.
            if (! blockOpen || block->data.size() != block->length)
                return refuse();

            // Plain sum of the bytes, kept in 32 bits by the type of the start value. A block of
            // 62 bytes of 0xFF sums to 15810, or 0x3DC2, sent as C2 3D 00 00.
            const std::uint32_t sum = std::accumulate (block->data.begin(), block->data.end(), std::uint32_t (0));
            if (sum != getLe32 (&request[2]))
            {
                // After a wrong sum the data is gone, and the host has to begin again at block
                // start.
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

            // Polling again after the commit repeats the answer without copying or counting the
            // block twice.
            if (block->written)
                return reply (request, replyBlockWritten);

            if (block->busyLeft > 0)
            {
                // With busyPolls at 3, three polls get the two busy codes in turn and the fourth
                // commits the block.
                --block->busyLeft;
                return reply (request, (block->busyAnswers++ % 2) == 0 ? replyBusy1 : replyBusy2);
            }

            // The copy stays inside the buffer because block start checked offset plus length
            // against the region's size.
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

const char* requestKindName (RequestKind kind)
{
    switch (kind)
    {
        case RequestKind::stateQuery:      return "state query";
        case RequestKind::infoQuery:       return "info query";
        case RequestKind::begin:           return "begin";
        case RequestKind::blockStart:      return "block start";
        case RequestKind::firstData:       return "first data";
        case RequestKind::middleData:      return "middle data";
        case RequestKind::lastChunkLength: return "last length";
        case RequestKind::lastData:        return "last data";
        case RequestKind::checksum:        return "checksum";
        case RequestKind::blockStatus:     return "block status";
        case RequestKind::finish:          return "finish";
        case RequestKind::other:           break;
    }
    return "other";
}

const char* replyFaultName (ReplyFault fault)
{
    switch (fault)
    {
        case ReplyFault::none:        return "none";
        case ReplyFault::noReply:     return "no reply";
        case ReplyFault::wrongEcho:   return "wrong echo";
        case ReplyFault::deviceError: return "error";
        case ReplyFault::garbage:     return "garbage";
        case ReplyFault::shortReport: return "short";
        case ReplyFault::unplug:      return "pulled";
        case ReplyFault::staysBusy:   return "busy";
        case ReplyFault::duplicate:   return "twice";
        case ReplyFault::late:        return "late";
    }
    return "?";
}

// Reads the block's state as it is before the request is handled, so respond must call it ahead of
// handle.
RequestKind DeviceModel::classify (const Report& request) const
{
    const int target = request[0];

    switch (request[1])
    {
        case cmdStateQuery:      return target == systemTarget ? RequestKind::stateQuery : RequestKind::other;
        case cmdInfoQuery:       return target == systemTarget ? RequestKind::infoQuery : RequestKind::other;
        case cmdFinish:          return RequestKind::finish;
        case cmdBeginUpdate:     return RequestKind::begin;
        case cmdBlockStart:      return RequestKind::blockStart;
        case cmdLastChunkLength: return RequestKind::lastChunkLength;
        case cmdBlockChecksum:   return RequestKind::checksum;
        case cmdBlockStatus:     return RequestKind::blockStatus;
        case cmdData:
            // An announced length wins over position: a block sent as a single chunk with its
            // length announced counts as last data, not first.
            if (block.has_value() && block->pendingLastChunk > 0)
                return RequestKind::lastData;
            return block.has_value() && ! block->data.empty() ? RequestKind::middleData : RequestKind::firstData;
        default:
            return RequestKind::other;
    }
}

// Scripted replies are used up first, one per request; those requests are neither counted by kind
// nor matched against fault rules. After that, a fault either replaces the handling of the request
// or alters the reply it produced.
DeviceModel::Response DeviceModel::respond (const Report& request)
{
    if (scriptPosition < script.size())
    {
        const auto& scripted = script[scriptPosition++];
        // The request is handled even when its reply will be replaced, so the device's state moves
        // on as if it had answered normally.
        const auto own = handle (request);
        Response response;

        switch (scripted.mode)
        {
            case ScriptedReply::own:       response.report = own; break;
            case ScriptedReply::withCode:  response.report = reply (request, scripted.value); break;
            case ScriptedReply::withError: response.report = reply (request, replyError, scripted.value); break;
            case ScriptedReply::none:      break;
            case ScriptedReply::raw:       response.report = scripted.bytes; break;
        }

        // Compares the first 11 bytes, which hold every field the model fills in, including the
        // version text at bytes 7 to 10. Once a reply differs, forged stays set through later
        // scripted replies.
        const bool same = own.has_value() == response.report.has_value()
                       && (! own || std::equal (own->begin(), own->begin() + 11, response.report->begin()));
        forged = forged || ! same;
        return response;
    }

    const auto kind = classify (request);
    // Counted from 1 and separately for each kind, so a rule with occurrence 2 for middle data
    // hits the second such report.
    const int occurrence = ++kindCounts[kind];
    Response response;

    const auto rule = std::find_if (faults.begin(), faults.end(), [&] (const FaultRule& r)
    {
        return r.kind == kind && r.occurrence == occurrence;
    });
    const auto fault = rule != faults.end() ? rule->fault : ReplyFault::none;

    // Comes before the fault switch, so these polls never reach handle and the block is never
    // committed.
    if (kind == RequestKind::blockStatus && busyForever)
    {
        response.report = reply (request, replyBusy1);
        return response;
    }

    switch (fault)
    {
        case ReplyFault::deviceError:
            // A refused request changes nothing on the device.
            response.report = reply (request, replyError, rule->errorNumber);
            return response;

        case ReplyFault::garbage:
        {
            Report noise;
            // The seed depends on the occurrence alone, so the same run gives the same noise.
            std::uint32_t x = 0x9E3779B9u ^ (std::uint32_t) occurrence;
            for (auto& b : noise)
            {
                x ^= x << 13; x ^= x >> 17; x ^= x << 5;
                b = (std::uint8_t) x;
            }
            // A matching first byte would pass for a correct echo. The XOR with a nonzero value
            // makes it differ, as 0xF1 becomes 0x54.
            if (noise[0] == request[0])
                noise[0] = (std::uint8_t) (noise[0] ^ 0xA5);
            response.report = noise;
            return response;
        }

        case ReplyFault::unplug:
            response.unplug = true;
            return response;

        case ReplyFault::staysBusy:
            // On a status poll this holds for later polls too; on another kind the busy answer is
            // given once. Either way the request is not handled.
            busyForever = kind == RequestKind::blockStatus;
            response.report = reply (request, replyBusy1);
            return response;

        default:
            break;
    }

    // The remaining faults spoil the reply after the request has taken effect. If the reply to a
    // data report is lost, its bytes are already stored, and sending it again appends them again
    // or is refused for exceeding the block length.
    response.report = handle (request);

    // Finish has no reply to alter, so the faults below do nothing to it.
    if (! response.report.has_value())
        return response;

    switch (fault)
    {
        case ReplyFault::noReply:     response.report.reset(); break;
        case ReplyFault::wrongEcho:   (*response.report)[0] = (std::uint8_t) ((*response.report)[0] ^ 0x5A); break;
        case ReplyFault::shortReport: response.length = 32; break;
        case ReplyFault::duplicate:   response.copies = 2; break;
        case ReplyFault::late:        response.delayMs = rule->lateMs; break;
        default:                      break;
    }

    return response;
}
