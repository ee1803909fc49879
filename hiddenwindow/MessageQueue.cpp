// The Linux stand-in for a program's hidden windows and their message queue
// (HiddenWindow.h, MessageQueue.h): window classes, hidden windows with a
// procedure, and a posted-message queue. Posting only enqueues and signals an eventfd;
// whoever dispatches (the JUCE message thread in the program) drains the
// queue in order. Handles are never reused, so a message for a destroyed
// window can never reach a newer window that happens to take its place.
// The queue's descriptor is an epoll set holding the eventfd and every
// watched descriptor, so the message loop waits on one descriptor for both.
#include "MessageQueue.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace
{
    struct WindowClass
    {
        WindowProc proc;
        ModuleHandle instance;
    };

    struct WindowRecord
    {
        WindowProc proc;
        std::string className;
        bool visible;
    };

    struct PostedMessage
    {
        WindowHandle window;
        unsigned int message;
        WinParam wParam;
        WinLParam lParam;
    };

    // Posting is refused beyond this many waiting messages, as a full Windows
    // queue refuses PostMessage, so a stalled dispatcher cannot grow memory.
    constexpr size_t maxQueuedMessages = 100000;

    struct Watch
    {
        MessageQueueFdHandler handler;
        void* context;
    };

    struct WindowSystem
    {
        std::mutex lock;
        std::map<std::string, WindowClass> classes;
        std::map<std::uintptr_t, WindowRecord> windows;
        std::uintptr_t nextWindowId = 1;
        std::deque<PostedMessage> queue;
        int eventFd = -1, epollFd = -1;

        std::map<int, Watch> watches;
        bool served = false;
        int runningFd = -1;                 // the watched fd whose handler runs now
        std::thread::id dispatcher;         // the thread inside messageQueueDispatch
        std::condition_variable handlerDone;

        WindowSystem()
            : eventFd (eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC)),
              epollFd (epoll_create1 (EPOLL_CLOEXEC))
        {
            epoll_event event {};
            event.events = EPOLLIN;
            event.data.fd = eventFd;

            if (eventFd < 0 || epollFd < 0 || epoll_ctl (epollFd, EPOLL_CTL_ADD, eventFd, &event) != 0)
            {
                if (eventFd >= 0)  close (eventFd);
                if (epollFd >= 0)  close (epollFd);
                eventFd = epollFd = -1;
            }
        }

        ~WindowSystem()
        {
            if (eventFd >= 0)  close (eventFd);
            if (epollFd >= 0)  close (epollFd);
        }

        void signal()
        {
            const std::uint64_t one = 1;
            [[maybe_unused]] auto r = ::write (eventFd, &one, sizeof one);
        }

        void clearSignal()
        {
            std::uint64_t count = 0;
            [[maybe_unused]] auto r = ::read (eventFd, &count, sizeof count);
        }
    };

    WindowSystem& windowSystem()
    {
        static WindowSystem system;
        return system;
    }

    std::uintptr_t idOf (WindowHandle window)         { return reinterpret_cast<std::uintptr_t> (window); }
    WindowHandle handleOf (std::uintptr_t id)         { return reinterpret_cast<WindowHandle> (id); }

    // Any non-null value stands for the program's module.
    int moduleAnchor = 0;
}

extern "C" {

ModuleHandle winGetModuleHandle (const char* moduleName)
{
    return moduleName == nullptr ? static_cast<ModuleHandle> (&moduleAnchor) : nullptr;
}

int winRegisterClass (const char* className, WindowProc proc, ModuleHandle instance)
{
    if (className == nullptr || proc == nullptr)
        return 0;

    auto& ws = windowSystem();
    std::lock_guard<std::mutex> sl (ws.lock);
    return ws.classes.emplace (className, WindowClass { proc, instance }).second ? 1 : 0;
}

int winUnregisterClass (const char* className, ModuleHandle instance)
{
    if (className == nullptr)
        return 0;

    auto& ws = windowSystem();
    std::lock_guard<std::mutex> sl (ws.lock);
    auto it = ws.classes.find (className);
    if (it == ws.classes.end() || it->second.instance != instance)
        return 0;

    // A class still in use by a window stays registered.
    for (auto& w : ws.windows)
        if (w.second.className == className)
            return 0;

    ws.classes.erase (it);
    return 1;
}

WindowHandle winCreateWindow (const char* className, const char* title, uint32_t style,
                              int x, int y, int width, int height, ModuleHandle instance)
{
    (void) title; (void) style; (void) x; (void) y; (void) width; (void) height; (void) instance;

    if (className == nullptr)
        return nullptr;

    auto& ws = windowSystem();
    std::lock_guard<std::mutex> sl (ws.lock);
    auto it = ws.classes.find (className);
    if (it == ws.classes.end() || ws.eventFd < 0)
        return nullptr;

    const auto id = ws.nextWindowId++;
    ws.windows.emplace (id, WindowRecord { it->second.proc, className, false });
    return handleOf (id);
}

void winShowWindow (WindowHandle window, int visible)
{
    auto& ws = windowSystem();
    std::lock_guard<std::mutex> sl (ws.lock);
    auto it = ws.windows.find (idOf (window));
    if (it != ws.windows.end())
        it->second.visible = visible != 0;
}

int winDestroyWindow (WindowHandle window)
{
    auto& ws = windowSystem();
    std::lock_guard<std::mutex> sl (ws.lock);
    return ws.windows.erase (idOf (window)) > 0 ? 1 : 0;
}

WinResult winDefWindowProc (WindowHandle window, unsigned int message, WinParam wParam, WinLParam lParam)
{
    (void) window; (void) message; (void) wParam; (void) lParam;
    return 0;
}

int winPostMessage (WindowHandle window, unsigned int message, WinParam wParam, WinLParam lParam)
{
    auto& ws = windowSystem();
    {
        std::lock_guard<std::mutex> sl (ws.lock);
        if (ws.windows.count (idOf (window)) == 0 || ws.queue.size() >= maxQueuedMessages)
            return 0;
        ws.queue.push_back ({ window, message, wParam, lParam });
    }
    ws.signal();
    return 1;
}

int messageQueueFd (void)
{
    return windowSystem().epollFd;
}

// Calls the handlers of the watched descriptors that are readable now.
static void serveWatchedFds (WindowSystem& ws)
{
    epoll_event events[16];
    const int count = ws.epollFd >= 0 ? epoll_wait (ws.epollFd, events, 16, 0) : 0;

    for (int i = 0; i < count; ++i)
    {
        const int fd = events[i].data.fd;
        Watch watch {};
        {
            std::lock_guard<std::mutex> sl (ws.lock);
            auto it = ws.watches.find (fd);
            if (fd == ws.eventFd || it == ws.watches.end())
                continue;
            watch = it->second;
            ws.runningFd = fd;
        }

        watch.handler (fd, watch.context);

        std::lock_guard<std::mutex> sl (ws.lock);
        ws.runningFd = -1;
        ws.handlerDone.notify_all();
    }
}

void messageQueueDispatch (void)
{
    auto& ws = windowSystem();
    {
        std::lock_guard<std::mutex> sl (ws.lock);
        ws.dispatcher = std::this_thread::get_id();
    }

    serveWatchedFds (ws);

    // Cleared after the handlers, so that what they posted needs no second turn.
    ws.clearSignal();

    // Only what waits now: a procedure that posts again is served next time.
    size_t budget;
    {
        std::lock_guard<std::mutex> sl (ws.lock);
        budget = ws.queue.size();
    }

    for (; budget > 0; --budget)
    {
        PostedMessage m;
        WindowProc proc = nullptr;
        {
            std::lock_guard<std::mutex> sl (ws.lock);
            if (ws.queue.empty())
                break;
            m = ws.queue.front();
            ws.queue.pop_front();
            auto it = ws.windows.find (idOf (m.window));
            if (it != ws.windows.end())
                proc = it->second.proc;
        }

        if (proc != nullptr)
            proc (m.window, m.message, m.wParam, m.lParam);
    }

    std::lock_guard<std::mutex> sl (ws.lock);
    ws.dispatcher = std::thread::id();
    if (! ws.queue.empty())
        ws.signal();
}

int messageQueueWatchFd (int fd, MessageQueueFdHandler handler, void* context)
{
    auto& ws = windowSystem();
    std::lock_guard<std::mutex> sl (ws.lock);

    if (fd < 0 || handler == nullptr || ! ws.served || ws.epollFd < 0 || ws.watches.count (fd) != 0)
        return 0;

    epoll_event event {};
    event.events = EPOLLIN;
    event.data.fd = fd;

    if (epoll_ctl (ws.epollFd, EPOLL_CTL_ADD, fd, &event) != 0)
        return 0;

    ws.watches[fd] = { handler, context };
    return 1;
}

void messageQueueUnwatchFd (int fd)
{
    auto& ws = windowSystem();
    std::unique_lock<std::mutex> sl (ws.lock);

    if (ws.watches.erase (fd) == 0)
        return;

    epoll_ctl (ws.epollFd, EPOLL_CTL_DEL, fd, nullptr);

    // A handler running on another thread finishes before the caller may
    // close what it works on; on the dispatching thread itself it cannot be
    // running, since handlers never call back into the stand-in's dispatch.
    if (ws.dispatcher != std::this_thread::get_id())
        ws.handlerDone.wait (sl, [&] { return ws.runningFd != fd; });
}

void messageQueueSetServed (int served)
{
    auto& ws = windowSystem();
    std::lock_guard<std::mutex> sl (ws.lock);
    ws.served = served != 0;
}

int messageQueueIsServed (void)
{
    auto& ws = windowSystem();
    std::lock_guard<std::mutex> sl (ws.lock);
    return ws.served ? 1 : 0;
}

} // extern "C"
