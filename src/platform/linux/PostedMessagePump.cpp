// The bridge between the hidden windows' message queue and JUCE: the queue's
// descriptor is watched by JUCE's Linux run loop, whose callback runs on the
// message thread, serves the watched descriptors and hands every waiting
// message to its window procedure.
#include "PostedMessagePump.h"
#include "MessageQueue.h"

#include <juce_events/juce_events.h>
#include <poll.h>

namespace
{
    // The hook into one JUCE runtime. JUCE deletes it when that runtime ends,
    // before its message manager and run loop go, so that the next runtime
    // of the process is hooked afresh (its message manager may well sit at
    // the old one's address) and the device library no longer leaves its
    // reading to a loop that nobody runs.
    class Attachment final : public juce::DeletedAtShutdown
    {
    public:
        Attachment (juce::MessageManager* m, int queueFd)  : manager (m), fd (queueFd)
        {
            juce::LinuxEventLoop::registerFdCallback (fd, [] (int) { messageQueueDispatch(); }, POLLIN);
            // From now on the device library may do its reading on this loop's thread.
            messageQueueSetServed (1);
        }

        ~Attachment() override
        {
            if (current != this)
                return;   // a runtime ended without its shutdown; a newer hook serves
            current = nullptr;
            messageQueueSetServed (0);
            juce::LinuxEventLoop::unregisterFdCallback (fd);
        }

        bool serves (const juce::MessageManager* m) const noexcept   { return manager == m; }

        static inline Attachment* current = nullptr;

    private:
        juce::MessageManager* const manager;
        const int fd;
    };
}

void postedMessagePump::attach()
{
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    const int fd = messageQueueFd();

    if (manager == nullptr || fd < 0 || (Attachment::current != nullptr && Attachment::current->serves (manager)))
        return;

    // A message manager deleted without JUCE's shutdown left its hook behind:
    // this runtime gets a hook of its own all the same.
    Attachment::current = new Attachment (manager, fd);
}
