#include "TerminationSignals.h"

#include <juce_events/juce_events.h>

#include <csignal>
#include <sys/signalfd.h>
#include <unistd.h>

namespace
{
sigset_t terminationSet()
{
    sigset_t set;
    sigemptyset (&set);
    sigaddset (&set, SIGTERM);
    sigaddset (&set, SIGINT);
    sigaddset (&set, SIGHUP);
    return set;
}
}

TerminationSignals::TerminationSignals (std::function<void()> callback)
    : onSignal (std::move (callback))
{
    // Blocked in this thread before other threads start, so they inherit the
    // mask and the signals wait in the descriptor for the message thread.
    const auto set = terminationSet();
    pthread_sigmask (SIG_BLOCK, &set, nullptr);
    signalFd = ::signalfd (-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);

    if (signalFd >= 0)
        juce::LinuxEventLoop::registerFdCallback (signalFd, [this] (int)
        {
            signalfd_siginfo info;
            while (::read (signalFd, &info, sizeof (info)) == (ssize_t) sizeof (info))
                if (onSignal)
                    onSignal();
        });
}

TerminationSignals::~TerminationSignals()
{
    if (signalFd >= 0)
    {
        juce::LinuxEventLoop::unregisterFdCallback (signalFd);
        ::close (signalFd);
    }
}
