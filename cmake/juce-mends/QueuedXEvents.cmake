# X events that Xlib has already read (juce_linux_Messaging.cpp,
# juce_linux_EventLoop.h, juce_linux_XWindowSystem.cpp). JUCE 7.0.5 reads its
# X connection only when the socket turns readable, but every round trip made
# outside that callback (a paint waiting for its shared-memory completion, a
# geometry query, an XSync) reads whatever events the server has sent into
# Xlib's own queue. The socket is then empty and the loop sleeps with the
# events unhandled until the next byte from the server: a close request that
# arrived during the first paint was left there, and the program ran on. The
# loop now asks, before it waits, whether a descriptor's owner already holds
# input, and calls its callback as if the descriptor were readable.
# Included by cmake/JuceForLinux.cmake.
kvl_mend_begin(juce_events/native/juce_linux_EventLoop.h)
kvl_mend(
  [=[
    void unregisterFdCallback (int fd);
}
]=]
  [=[
    void unregisterFdCallback (int fd);

    /** Gives a registered file descriptor a check, asked each time before the loop
        waits, of whether its owner already holds input read from it (as Xlib does
        during a round trip); while the check answers true, the descriptor's
        callback is called as if it were readable. The check goes with the callback
        when that is unregistered.
    */
    void setQueuedInputCheck (int fd, std::function<bool()> hasQueuedInput);
}
]=])
kvl_mend_end()

kvl_mend_begin(juce_events/native/juce_linux_Messaging.cpp)
kvl_mend(
  [=[
            callbacks.erase (fd);
]=]
  [=[
            callbacks.erase (fd);
            queuedInputChecks.erase (fd);
]=])
kvl_mend(
  [=[
    bool dispatchPendingEvents()
    {
]=]
  [=[
    void setQueuedInputCheck (int fd, std::function<bool()>&& check)
    {
        const ScopedLock sl (lock);

        if (callbacks.find (fd) != callbacks.end())
            queuedInputChecks[fd] = std::make_shared<std::function<bool()>> (std::move (check));
        else
            jassertfalse;
    }

    bool dispatchPendingEvents()
    {
]=])
# The checks run outside the lock: one may take its owner's own lock, and a
# thread holding that may be registering a descriptor.
kvl_mend(
  [=[
    void getFunctionsToCallThisTime (std::vector<SharedCallback>& functions)
    {
        const ScopedLock sl (lock);

        if (! sleepUntilNextEvent (0))
            return;

        for (auto& pfd : pfds)
        {
            if (std::exchange (pfd.revents, 0) != 0)
            {
]=]
  [=[
    void getFunctionsToCallThisTime (std::vector<SharedCallback>& functions)
    {
        std::vector<std::pair<int, SharedCheck>> checks;

        {
            const ScopedLock sl (lock);
            checks.assign (queuedInputChecks.begin(), queuedInputChecks.end());
        }

        std::vector<int> holdingInput;

        for (auto& [fd, check] : checks)
            if ((*check)())
                holdingInput.push_back (fd);

        const ScopedLock sl (lock);

        if (! sleepUntilNextEvent (0) && holdingInput.empty())
            return;

        for (auto& pfd : pfds)
        {
            const auto holds = std::find (holdingInput.begin(), holdingInput.end(), pfd.fd) != holdingInput.end();

            if (std::exchange (pfd.revents, 0) != 0 || holds)
            {
]=])
kvl_mend(
  [=[
    std::vector<pollfd> pfds;
]=]
  [=[
    std::vector<pollfd> pfds;

    using SharedCheck = std::shared_ptr<std::function<bool()>>;
    std::map<int, SharedCheck> queuedInputChecks;
]=])
kvl_mend(
  [=[
//==============================================================================
void LinuxEventLoopInternal::registerLinuxEventLoopListener (LinuxEventLoopInternal::Listener& listener)
]=]
  [=[
void LinuxEventLoop::setQueuedInputCheck (int fd, std::function<bool()> hasQueuedInput)
{
    if (auto* runLoop = InternalRunLoop::getInstanceWithoutCreating())
        runLoop->setQueuedInputCheck (fd, std::move (hasQueuedInput));
}

//==============================================================================
void LinuxEventLoopInternal::registerLinuxEventLoopListener (LinuxEventLoopInternal::Listener& listener)
]=])
kvl_mend_end()

# The X connection's check counts only what Xlib has queued: no system call,
# no flush.
kvl_mend_begin(juce_gui_basics/native/x11/juce_linux_XWindowSystem.cpp)
kvl_mend(
  [=[
                                            } while (display != nullptr);
                                        });

    return true;
]=]
  [=[
                                            } while (display != nullptr);
                                        });

    LinuxEventLoop::setQueuedInputCheck (X11Symbols::getInstance()->xConnectionNumber (display),
                                         [this]
                                         {
                                             XWindowSystemUtilities::ScopedXLock xLock;
                                             return display != nullptr
                                                 && X11Symbols::getInstance()->xEventsQueued (display, QueuedAlready) > 0;
                                         });

    return true;
]=])
kvl_mend_end()
