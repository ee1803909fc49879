// The bridge between the hidden windows' message queue and JUCE: the queue's
// descriptor is watched by JUCE's Linux run loop, whose callback runs on the
// message thread, serves the watched descriptors and hands every waiting
// message to its window procedure.
#include "PostedMessagePump.h"
#include "MessageQueue.h"

#include <juce_events/juce_events.h>
#include <poll.h>

void postedMessagePump::attach()
{
    // Remembers which message manager the callback belongs to, so that a new
    // one (a test program may build several) gets the callback again.
    static juce::MessageManager* attachedTo = nullptr;

    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    const int fd = messageQueueFd();

    if (manager == nullptr || manager == attachedTo || fd < 0)
        return;

    juce::LinuxEventLoop::registerFdCallback (fd, [] (int) { messageQueueDispatch(); }, POLLIN);
    attachedTo = manager;

    // From now on the device library may do its reading on this loop's thread.
    messageQueueSetServed (1);
}
