// The virtual KVL-330: answers every 64-byte report through DeviceModel,
// injects the faults it was asked for, and keeps its memory in a folder. How
// hosts reach it is the platform's DeviceTransport.
#include "VirtualDevice.h"
#include "DeviceModel.h"
#include "DeviceTransport.h"
#include "GadgetTransport.h"
#include "UhidTransport.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

#include <sys/stat.h>
#ifdef _WIN32
 #include <direct.h>
#else
 #include <cerrno>
 #include <ctime>
 #include <sys/prctl.h>
#endif

namespace
{
    using Clock = std::chrono::steady_clock;

    // Loading and saving both build the name here, such as DIR/target-241.bin, so they agree on
    // it.
    std::string targetFileName (const std::string& dir, int target)
    {
        return dir + "/target-" + std::to_string (target) + ".bin";
    }

    // The result is ignored because the folder usually exists already. A real failure shows when a
    // file in it cannot be written. Only the last level of the path is created.
    void makeFolder (const std::string& dir)
    {
       #ifdef _WIN32
        ::_mkdir (dir.c_str());
       #else
        ::mkdir (dir.c_str(), 0755);
       #endif
    }

    // Sleeps to an absolute time: the system sleep covers all but the last
    // stretch, which is spun so that the delay is exact to a microsecond or so.
    // On Linux the sleep is on the monotonic clock's absolute time (the steady
    // clock's), with the thread's timer slack at its least, so a late wake-up
    // never adds to the next one. Windows sleeps in whole timer ticks, so it
    // spins for longer.
    void sleepUntil (Clock::time_point deadline)
    {
       #ifdef _WIN32
        constexpr auto spin = std::chrono::microseconds (2000);
        if (deadline - spin > Clock::now())
            std::this_thread::sleep_until (deadline - spin);
       #else
        constexpr auto spin = std::chrono::microseconds (60);
        // Timer slack belongs to a thread, so the thread_local initialiser sets it once in each
        // thread that sleeps here.
        static thread_local const bool leastSlack = ::prctl (PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL) == 0;
        (void) leastSlack;

        // The steady clock's count is split for timespec: 2500000000 ns gives 2 s and 500000000
        // ns.
        const auto wake = std::chrono::duration_cast<std::chrono::nanoseconds> ((deadline - spin).time_since_epoch()).count();
        if (wake > 0)
        {
            timespec until {};
            until.tv_sec = (time_t) (wake / 1000000000LL);
            until.tv_nsec = (long) (wake % 1000000000LL);
            // A signal can end the sleep early. As the time is absolute, the same call can be
            // repeated without working out what is left.
            while (::clock_nanosleep (CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {}
        }
       #endif

        // A deadline already past falls straight through, so a late caller returns at once.
        while (Clock::now() < deadline) {}
    }

    // Writes beside the file and renames at the end, so a failed write leaves the previous
    // contents under path. The inner braces close the stream before the rename.
    bool writeWholeFile (const std::string& path, const std::vector<std::uint8_t>& bytes)
    {
        const auto temp = path + ".tmp";
        {
            std::ofstream out (temp, std::ios::binary | std::ios::trunc);
            if (! out.write ((const char*) bytes.data(), (std::streamsize) bytes.size()))
                return false;
            // Buffered bytes may fail only when they are flushed, so the stream is checked again
            // before the old file is replaced.
            out.flush();
            if (! out)
                return false;
        }
       #ifdef _WIN32
        std::remove (path.c_str());   // rename does not replace a file on Windows
       #endif
        return std::rename (temp.c_str(), path.c_str()) == 0;
    }
}

// State shared by the transport's serving thread, which runs answer and replySent, and the threads
// that call VirtualDevice. The public accessors take the lock themselves, while logReport,
// saveTarget and saveAll leave it to their caller, since a std::mutex cannot be locked twice by
// one thread.
struct VirtualDevice::Impl
{
    // model is built from options, not from the moved-from o, which works because options is
    // declared before it.
    explicit Impl (VirtualDeviceOptions o)
        : options (std::move (o)), model (options.busyPolls, options.errorForCommand), random (std::random_device{}()),
          replyDelayUs (options.replyDelayUs)
    {
        model.setFaults (options.faults);
        model.setScript (options.script);
        loadMemory();
        // Both callbacks capture this, so the transport must stop calling them before any other
        // member goes away.
        auto answerFunction = [this] (const std::uint8_t* packet, std::size_t size) { return answer (packet, size); };
        auto sentFunction = [this] (const Report& reply) { replySent (reply); };
       #ifndef _WIN32
        // The gadget folder wins over a uhid identity, and without either the platform's own
        // transport is used. An identity of 0x12090001 is split into vendor 0x1209 and product
        // 0x0001.
        if (! options.gadgetFolder.empty())
            transport = makeGadgetTransport (options.gadgetFolder, options.udc, answerFunction, sentFunction);
        else if (options.uhidIdentity != 0)
            transport = makeUhidTransport ((std::uint16_t) (options.uhidIdentity >> 16), (std::uint16_t) options.uhidIdentity,
                                           answerFunction, sentFunction);
        else
       #endif
            transport = makeDeviceTransport (answerFunction, sentFunction);
    }

    void loadMemory();
    void writeIdentity();
    bool saveTarget (int target, std::string* error) const;
    bool saveAll (std::string* error) const;

    bool plugIn (std::string* error);
    DeviceTransport::Answer answer (const std::uint8_t* packet, std::size_t size);
    void replySent (const Report& reply);
    void logReport (const char* direction, const Report& report);

    VirtualDeviceOptions options;
    mutable std::mutex lock;          // guards model, received, counters, log
    DeviceModel model;
    std::vector<Report> received;
    std::uint64_t answered = 0;
    bool finished = false;
    Clock::time_point lastReceivedAt;     // of the report whose reply is due
    // Set when a report arrives and cleared by its first sent reply, so that further copies add
    // nothing to replyTimes.
    bool replyDue = false;
    VirtualDevice::ReplyTimes replyTimes;
    // Once set it stays set: plugIn then refuses, and saveAll writes nothing.
    std::string loadError;
    std::mt19937 random;
    FILE* log = nullptr;
    // Atomic because setReplyDelayUs changes it without the lock while the serving thread may be
    // reading it.
    std::atomic<int> replyDelayUs { 0 };
    std::unique_ptr<DeviceTransport> transport;
};

// Runs in the constructor, before there is a transport, and so needs no lock.
void VirtualDevice::Impl::loadMemory()
{
    bool identityLoaded = false;

    if (! options.flashDir.empty())
    {
        for (int target = DeviceModel::firstTarget; target <= DeviceModel::lastTarget; ++target)
        {
            const auto name = targetFileName (options.flashDir, target);
            std::ifstream in (name, std::ios::binary);
            // A missing file is no error; the target keeps the contents the model gave it.
            if (! in)
                continue;

            std::vector<std::uint8_t> bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
            if ((int) bytes.size() != virtualTargetSize (target))
            {
                // Never overwrite a file we did not understand.
                loadError = name + " is " + std::to_string (bytes.size()) + " bytes, expected "
                          + std::to_string (virtualTargetSize (target));
                continue;
            }
            *model.memory (target) = std::move (bytes);
            // A loaded target 247 brings its own version and date code, which then take precedence
            // over those in options.
            identityLoaded = identityLoaded || target == DeviceModel::lastTarget;
        }
    }

    // Version and date code live in target 247; new memory there gets them.
    if (! identityLoaded)
        writeIdentity();
}

// Changes just the identity bytes of target 247: the version as characters from offset 0, the date
// code in the four bytes from 0xFFFC, highest byte first. 0x20240315 is stored as 20 24 03 15.
void VirtualDevice::Impl::writeIdentity()
{
    auto& info = *model.memory (DeviceModel::lastTarget);

    for (size_t i = 0; i < options.version.size() && i < 4; ++i)
        info[i] = (std::uint8_t) options.version[i];

    info[0xFFFC] = (std::uint8_t) (options.dateCode >> 24);
    info[0xFFFD] = (std::uint8_t) (options.dateCode >> 16);
    info[0xFFFE] = (std::uint8_t) (options.dateCode >> 8);
    info[0xFFFF] = (std::uint8_t) options.dateCode;
}

// Expects a target from 241 to 247, as the memory pointer is used unchecked, and a caller that
// holds the lock or runs after the transport is gone.
bool VirtualDevice::Impl::saveTarget (int target, std::string* error) const
{
    if (! writeWholeFile (targetFileName (options.flashDir, target), *model.memory (target)))
    {
        if (error != nullptr)
            *error = "cannot write " + targetFileName (options.flashDir, target);
        return false;
    }
    return true;
}

bool VirtualDevice::Impl::saveAll (std::string* error) const
{
    // After a load error nothing is saved, not even the targets that loaded well, so the file of
    // unexpected size survives.
    if (options.flashDir.empty() || ! loadError.empty())
    {
        if (error != nullptr)
            *error = options.flashDir.empty() ? "no flash folder" : loadError;
        return false;
    }

    makeFolder (options.flashDir);

    for (int target = DeviceModel::firstTarget; target <= DeviceModel::lastTarget; ++target)
        if (! saveTarget (target, error))
            return false;
    return true;
}

bool VirtualDevice::Impl::plugIn (std::string* error)
{
    const auto fail = [&] (const std::string& why)
    {
        if (error != nullptr)
            *error = why;
        return false;
    };

    // Checked first so that a second call neither opens the log nor announces the write cost
    // again.
    if (transport->isPluggedIn())
        return true;

    if (! loadError.empty())
        return fail (loadError);

    // The log stays open across unplugging, so plugging in again goes on in the same file. Append
    // mode also keeps what earlier runs wrote.
    if (! options.logFile.empty() && log == nullptr)
    {
        log = std::fopen (options.logFile.c_str(), "a");
        if (log == nullptr)
            return fail ("cannot open the log file " + options.logFile);
    }

    std::string why;
    // Must come before plugIn, because the cost goes out in the hello and a host may connect as
    // soon as the device is visible.
    transport->announceWriteCostUs ((std::uint32_t) options.writeCostUs);
    if (! transport->plugIn (options.type, options.firmwareNumber, why))
        return fail (why);
    return true;
}

// Runs on the transport's serving thread for every packet a host sends.
DeviceTransport::Answer VirtualDevice::Impl::answer (const std::uint8_t* packet, std::size_t size)
{
    // Such a packet is neither counted nor logged, so it does not shift the request numbers used
    // by noReplyAt, wrongEchoAt and unplugAfter.
    if (size != reportSize)
        return {};   // not a report; a real device would not see it either

    // Taken before waiting for the lock, so that the reply delay and the reply times both run from
    // the arrival.
    const auto receivedAt = Clock::now();
    Report request;
    std::copy_n (packet, reportSize, request.begin());

    std::optional<Report> reply;
    DeviceModel::Response response;
    std::uint64_t count = 0;
    bool written = false;
    bool finish = false;
    int writtenTarget = 0;
    {
        // One lock covers counting, logging and the model's work, so accessors never see half a
        // request. It is released before the sleep below, which could otherwise hold them up for
        // the whole delay.
        std::lock_guard<std::mutex> sl (lock);
        lastReceivedAt = receivedAt;
        replyDue = true;
        received.push_back (request);
        // The number of this request, counted from 1 over the life of the object; plugging in
        // again does not restart it.
        count = received.size();
        logReport ("in ", request);
        // Classified before respond runs, because the kind depends on the block now open and
        // respond may change that.
        finish = request[0] == DeviceModel::systemTarget && model.classify (request) == RequestKind::finish;
        finished = finished || finish;

        // The model never sees this request, so its state does not advance. That differs from
        // ReplyFault::noReply, where the request is taken and only the reply is lost. 0 turns the
        // option off.
        if (options.noReplyAt > 0 && count == (std::uint64_t) options.noReplyAt)
        {
            reply.reset();
        }
        else if (options.garbage)
        {
            // Here too the model is bypassed, so with --garbage no block is ever written.
            Report noise;
            for (auto& b : noise)
                b = (std::uint8_t) random();
            reply = noise;
        }
        else
        {
            // Comparing the count before and after shows whether this very request committed a
            // block, whatever reply the model gives for it.
            const auto before = model.blocksWritten();
            response = model.respond (request);
            reply = response.report;
            written = model.blocksWritten() != before;
            writtenTarget = model.lastWrittenTarget();
        }

        // The model has already acted, so only the echo is wrong. XOR with a nonzero value always
        // changes the byte: 0xF0 becomes 0xAA.
        if (reply && options.wrongEchoAt > 0 && count == (std::uint64_t) options.wrongEchoAt)
            (*reply)[0] = (std::uint8_t) ((*reply)[0] ^ 0x5A);
    }

    // Saves the one target that changed, before the reply goes out. An error is dropped here, as
    // the host has no use for it; saveMemory can report one.
    if (written && ! options.flashDir.empty())
    {
        std::lock_guard<std::mutex> sl (lock);
        makeFolder (options.flashDir);
        saveTarget (writtenTarget, nullptr);
    }

    // The two delays add up, 500 us and 20 ms making 20500 us from the arrival. Time already spent
    // in the model or on saving counts towards it: if 3000 of 5000 us are gone, 2000 remain.
    // Without a reply there is no wait.
    if (reply)
        if (const auto delay = std::chrono::microseconds (replyDelayUs.load()) + std::chrono::milliseconds (response.delayMs);
            delay.count() > 0)
            sleepUntil (receivedAt + delay);

    DeviceTransport::Answer result;
    result.reply = reply;
    result.length = response.length;
    result.copies = response.copies;
    // The test is for at least, not equal, so a device plugged in again after reaching unplugAfter
    // goes away after its next report too.
    result.unplugAfterReply = response.unplug || (options.unplugAfter > 0 && count >= (std::uint64_t) options.unplugAfter)
                               || (finish && options.unplugAfterFinish);
    return result;
}

void VirtualDevice::Impl::replySent (const Report& reply)
{
    std::lock_guard<std::mutex> sl (lock);
    // Counts each call, copies of one reply included, unlike replyTimes.replies.
    ++answered;

    // A reply sent twice counts once, from its report's arrival to its first copy.
    if (replyDue)
    {
        replyTimes.seconds += std::chrono::duration<double> (Clock::now() - lastReceivedAt).count();
        ++replyTimes.replies;
        replyDue = false;
    }
    logReport ("out", reply);
}

// The caller holds the lock. A line is the direction followed by the bytes in hexadecimal, and
// flushing each one keeps the log complete up to the last report if the program is killed.
void VirtualDevice::Impl::logReport (const char* direction, const Report& report)
{
    if (log == nullptr)
        return;

    std::fprintf (log, "%s", direction);
    for (auto b : report)
        std::fprintf (log, " %02X", b);
    std::fprintf (log, "\n");
    std::fflush (log);
}

//==============================================================================
VirtualDevice::VirtualDevice (VirtualDeviceOptions options)
    : impl (std::make_unique<Impl> (std::move (options)))
{
}

// The order matters: unplug waits for the serving thread, and after the transport is gone no
// callback can touch the model or the log, so saving needs no lock. A save error is lost here;
// call saveMemory first to learn of one.
VirtualDevice::~VirtualDevice()
{
    unplug();
    impl->transport.reset();
    if (! impl->options.flashDir.empty())
        impl->saveAll (nullptr);
    if (impl->log != nullptr)
        std::fclose (impl->log);
}

bool VirtualDevice::plugIn (std::string* error)   { return impl->plugIn (error); }
void VirtualDevice::unplug()                      { impl->transport->unplug(); }
bool VirtualDevice::isPluggedIn() const           { return impl->transport->isPluggedIn(); }
std::string VirtualDevice::socketPath() const     { return impl->transport->address(); }

// Returns a copy made under the lock, so later writes by a host do not show in it. A target
// outside 241 to 247 gives an empty vector.
std::vector<std::uint8_t> VirtualDevice::memory (int target) const
{
    std::lock_guard<std::mutex> sl (impl->lock);
    auto* mem = impl->model.memory (target);
    return mem != nullptr ? *mem : std::vector<std::uint8_t>();
}

void VirtualDevice::setMemory (int target, const std::vector<std::uint8_t>& bytes)
{
    std::lock_guard<std::mutex> sl (impl->lock);
    if (auto* mem = impl->model.memory (target))
    {
        // The memory's size is fixed: shorter input is filled up with 0xFF and longer input is
        // cut. The flash folder is not written here.
        auto copy = bytes;
        copy.resize (mem->size(), 0xFF);
        *mem = std::move (copy);
    }
}

bool VirtualDevice::saveMemory (std::string* error) const
{
    std::lock_guard<std::mutex> sl (impl->lock);
    return impl->saveAll (error);
}

std::uint64_t VirtualDevice::exchanges() const
{
    std::lock_guard<std::mutex> sl (impl->lock);
    return impl->answered;
}

VirtualDevice::ReplyTimes VirtualDevice::replyTimes() const
{
    std::lock_guard<std::mutex> sl (impl->lock);
    return impl->replyTimes;
}

// Holds requests that got no reply as well, in order of arrival.
std::vector<VirtualDevice::Report> VirtualDevice::receivedReports() const
{
    std::lock_guard<std::mutex> sl (impl->lock);
    return impl->received;
}

std::uint64_t VirtualDevice::blocksWritten() const
{
    std::lock_guard<std::mutex> sl (impl->lock);
    return impl->model.blocksWritten();
}

bool VirtualDevice::repliesForged() const
{
    std::lock_guard<std::mutex> sl (impl->lock);
    return impl->model.wasForged();
}

// True from the arrival of the finish report, which may be before the device has unplugged.
bool VirtualDevice::finishReceived() const
{
    std::lock_guard<std::mutex> sl (impl->lock);
    return impl->finished;
}

// Negative values count as 0. A reply already waiting keeps the delay it started with, and
// getOptions goes on showing the original one.
void VirtualDevice::setReplyDelayUs (int microseconds)   { impl->replyDelayUs = std::max (0, microseconds); }

const VirtualDeviceOptions& VirtualDevice::getOptions() const noexcept   { return impl->options; }
