// The virtual device's Windows transport: a message-mode named pipe under the
// first free slot name (PrivatePipe.h in hidlib/windows), claimed with the
// slot's named mutex and announced by setting every host's arrival event.
// Every host that connects gets its own pipe instance and the hello packet;
// each report-sized message is a report. Unplugging closes every instance
// and the mutex, so the hosts see their pipes break and the slot is free again.
#include "DeviceTransport.h"
#include "HidTransport.h"
#include "PipeEnd.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
    constexpr DWORD helloTimeoutMs = 1000;
    // A host that stops reading loses replies rather than stalling the device.
    constexpr DWORD replyTimeoutMs = 100;
    // Wait handles are limited to 64; two go to the stop event and the listening instance.
    constexpr size_t maxHosts = 32;

    struct Host
    {
        kvlpipe::PipeEnd end;
        bool skipping = false;            // the rest of a message longer than the buffer is thrown away
    };

    class PipeTransport final : public DeviceTransport
    {
    public:
        PipeTransport (AnswerFunction a, SentFunction s)  : answer (std::move (a)), sent (std::move (s)) {}
        ~PipeTransport() override   { unplug(); }

        bool plugIn (std::int32_t deviceType, std::int32_t firmwareNumber, std::string& error) override;
        void unplug() override;
        bool isPluggedIn() const override   { return plugged.load(); }

        std::string address() const override
        {
            std::lock_guard<std::mutex> sl (nameLock);
            return name;
        }

    private:
        std::unique_ptr<Host> listen (bool first);
        void serve();
        void acceptHost();
        bool serveHost (Host& host);   // false when the device unplugged itself
        void closeEverything();

        AnswerFunction answer;
        SentFunction sent;
        std::int32_t type = 0, firmware = 0;

        kvlpipe::PrivateSecurity security;
        std::wstring pipeName;
        HANDLE slotMutex = nullptr;
        HANDLE stopEvent = nullptr;
        std::unique_ptr<Host> listening;
        std::vector<std::unique_ptr<Host>> hosts;

        std::thread thread;
        std::atomic<bool> plugged { false };
        std::string name;
        mutable std::mutex nameLock;
    };

    std::string narrow (const std::wstring& text)
    {
        std::string result;
        for (wchar_t c : text)
            result += (c < 0x80) ? (char) c : '?';
        return result;
    }

    std::string lastError (const char* what)
    {
        return std::string (what) + " (Windows error " + std::to_string (GetLastError()) + ")";
    }

    // A pipe instance waiting for a host; null when it cannot be made.
    std::unique_ptr<Host> PipeTransport::listen (bool first)
    {
        // The first instance fails where someone else already holds the name.
        auto host = std::make_unique<Host>();
        host->end.open (CreateNamedPipeW (pipeName.c_str(),
                                          PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
                                          PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                          PIPE_UNLIMITED_INSTANCES, kvlpipe::pipeBufferSize, kvlpipe::pipeBufferSize, 0,
                                          security.attributes()));

        if (! host->end.usable() || ! host->end.startConnect())
            return nullptr;
        return host;
    }

    bool PipeTransport::plugIn (std::int32_t deviceType, std::int32_t firmwareNumber, std::string& error)
    {
        if (plugged.load())
            return true;

        if (thread.joinable())
        {
            thread.join();   // the device unplugged itself earlier
            unplug();
        }

        const auto fail = [&] (const std::string& why)
        {
            error = why;
            unplug();
            return false;
        };

        type = deviceType;
        firmware = firmwareNumber;

        if (! security.valid() || kvlpipe::slotMutexName (1).empty())
            return fail (lastError ("cannot build the security descriptor for the current user"));

        // The first free slot; a mutex that already exists belongs to a device that is plugged in.
        for (int slot = 1; slot <= kvlpipe::slotCount && slotMutex == nullptr; ++slot)
        {
            HANDLE mutex = CreateMutexW (security.attributes(), FALSE, kvlpipe::slotMutexName (slot).c_str());
            if (mutex == nullptr)
                continue;
            if (GetLastError() == ERROR_ALREADY_EXISTS)
            {
                CloseHandle (mutex);
                continue;
            }
            slotMutex = mutex;
            pipeName = kvlpipe::pipeName (slot);
        }

        if (slotMutex == nullptr)
            return fail ("all " + std::to_string (kvlpipe::slotCount) + " device slots are taken");

        stopEvent = CreateEventW (nullptr, TRUE, FALSE, nullptr);
        listening = listen (true);
        if (stopEvent == nullptr || listening == nullptr)
            return fail (lastError (("cannot create the pipe " + narrow (pipeName)).c_str()));

        {
            std::lock_guard<std::mutex> sl (nameLock);
            name = narrow (pipeName);
        }
        plugged = true;
        thread = std::thread ([this] { serve(); });

        // The pipe is ready before a host hears of it.
        kvlpipe::announceArrival();
        return true;
    }

    void PipeTransport::unplug()
    {
        if (thread.joinable())
        {
            SetEvent (stopEvent);
            thread.join();
        }
        closeEverything();
        // The serving thread's own handles, closed only once it has ended.
        kvlpipe::closeHandle (stopEvent);
    }

    // Unplugging: every pipe instance closes, so every host sees its pipe
    // break, and the slot is free for the next device.
    void PipeTransport::closeEverything()
    {
        // No new host may connect while the present ones see their pipes break.
        listening.reset();
        hosts.clear();
        kvlpipe::closeHandle (slotMutex);
        {
            std::lock_guard<std::mutex> sl (nameLock);
            name.clear();
        }
        plugged = false;
    }

    void PipeTransport::serve()
    {
        bool stillPlugged = true;

        while (stillPlugged)
        {
            std::vector<HANDLE> handles { stopEvent };
            if (listening != nullptr)
                handles.push_back (listening->end.readSignal());
            for (auto& host : hosts)
                handles.push_back (host->end.readSignal());

            const DWORD woken = WaitForMultipleObjects ((DWORD) handles.size(), handles.data(), FALSE, INFINITE);
            if (woken == WAIT_OBJECT_0 || woken == WAIT_FAILED)
                break;

            if (listening != nullptr && WaitForSingleObject (listening->end.readSignal(), 0) == WAIT_OBJECT_0)
                acceptHost();

            for (size_t i = 0; i < hosts.size() && stillPlugged;)
            {
                auto& host = *hosts[i];
                if (WaitForSingleObject (host.end.readSignal(), 0) != WAIT_OBJECT_0)
                {
                    ++i;
                    continue;
                }

                stillPlugged = serveHost (host);
                if (! host.end.isOpen())
                    hosts.erase (hosts.begin() + (std::ptrdiff_t) i);
                else
                    ++i;
            }

            if (stillPlugged && listening == nullptr && hosts.size() < maxHosts)
                listening = listen (false);
        }

        // Closing here as well as in unplug: a device that unplugs itself
        // must disappear at once, not when its owner next looks.
        closeEverything();
    }

    void PipeTransport::acceptHost()
    {
        auto host = std::move (listening);

        if (host->end.finishConnect())
        {
            // The short hello unless a write cost is asked for, as older hosts know it.
            std::uint8_t hello[kvlHelloWithWriteCostSize];
            const auto cost = announcedWriteCostUs();
            const std::size_t helloSize = cost > 0 ? kvlHelloWithWriteCostSize : kvlHelloSize;
            kvlEncodeHelloWithWriteCost (hello, type, firmware, cost);
            if (host->end.write (hello, (DWORD) helloSize, helloTimeoutMs) && host->end.startRead())
                hosts.push_back (std::move (host));
        }

        // The next host gets the next instance; a device with many hosts stops listening for more.
        if (hosts.size() < maxHosts)
            listening = listen (false);
    }

    bool PipeTransport::serveHost (Host& host)
    {
        DWORD n = 0;
        const auto read = host.end.finishRead (n);

        if (read == kvlpipe::PipeEnd::Read::failed)
        {
            host.end.close();   // the host went away
            return true;
        }

        // A message longer than the buffer is not a report; its pieces are dropped.
        const bool whole = read == kvlpipe::PipeEnd::Read::whole;
        const bool wasSkipping = host.skipping;
        host.skipping = ! whole;
        bool stillPlugged = true;

        if (whole && ! wasSkipping)
        {
            const auto result = answer (host.end.data(), n);
            const auto length = std::min (result.length, result.reply ? result.reply->size() : 0);
            for (int copy = 0; result.reply && copy < result.copies; ++copy)
                if (host.end.write (result.reply->data(), (DWORD) length, replyTimeoutMs))
                    sent (*result.reply);
            stillPlugged = ! result.unplugAfterReply;
        }

        if (stillPlugged && ! host.end.startRead())
            host.end.close();
        return stillPlugged;
    }
}

std::unique_ptr<DeviceTransport> makeDeviceTransport (DeviceTransport::AnswerFunction answer,
                                                      DeviceTransport::SentFunction sent)
{
    return std::make_unique<PipeTransport> (std::move (answer), std::move (sent));
}
