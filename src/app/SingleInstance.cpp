/*
 * A stream socket file in a folder of the user's carries one signal between two starts of the
 * program: the connection itself is the message, and no bytes are sent. Both sides build the same
 * path from the application name, so the constructor's bind and the later start's connect meet
 * there. JUCE's event loop calls acceptPending when a connection waits. If setup fails at some
 * step, listenFd stays or returns to -1 and the object simply hears of no other start.
 */
#include "SingleInstance.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
// The user's runtime folder, or a private folder in /tmp; refused when it is
// not a folder of ours that nobody else may enter.
juce::String privateFolder (const juce::String& appName)
{
    const char* runtime = std::getenv ("XDG_RUNTIME_DIR");
    juce::String base = (runtime != nullptr && *runtime != 0) ? juce::String (runtime)
                                                              : "/tmp/kvl330-" + juce::String ((int) getuid());
    ::mkdir (base.toRawUTF8(), 0700);
    const auto folder = base + "/" + appName;
    ::mkdir (folder.toRawUTF8(), 0700);

    struct stat info {};
    // lstat looks at a symbolic link itself, so a link in the folder's place is refused as well.
    // Mode 0700 passes; 0750 leaves 0050 under the mask and is refused.
    if (::lstat (folder.toRawUTF8(), &info) != 0 || ! S_ISDIR (info.st_mode)
        || info.st_uid != getuid() || (info.st_mode & 0077) != 0)
        return {};

    return folder;
}

bool fillAddress (sockaddr_un& address, const juce::String& path)
{
    std::memset (&address, 0, sizeof (address));
    address.sun_family = AF_UNIX;
    // An empty path is how a refused folder arrives here. The length must stay below the array's
    // size, as strcpy also writes the terminating zero.
    if (path.isEmpty() || (size_t) path.getNumBytesAsUTF8() >= sizeof (address.sun_path))
        return false;
    std::strcpy (address.sun_path, path.toRawUTF8());
    return true;
}

juce::String socketPathFor (const juce::String& appName)
{
    const auto folder = privateFolder (appName);
    return folder.isEmpty() ? juce::String() : folder + "/instance.sock";
}
}

SingleInstance::SingleInstance (const juce::String& appName, std::function<void()> callback)
    : onAnotherStart (std::move (callback)), socketPath (socketPathFor (appName))
{
    sockaddr_un address;
    if (! fillAddress (address, socketPath))
        return;

    listenFd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listenFd < 0)
        return;

    // Only the instance that holds JUCE's lock gets here, so a socket left
    // behind by a crashed run can go.
    ::unlink (socketPath.toRawUTF8());

    if (::bind (listenFd, (sockaddr*) &address, sizeof (address)) != 0 || ::listen (listenFd, 4) != 0)
    {
        ::close (listenFd);
        // Back to -1, or the destructor would close this descriptor a second time and unlink the
        // path.
        listenFd = -1;
        return;
    }

    juce::LinuxEventLoop::registerFdCallback (listenFd, [this] (int) { acceptPending(); });
}

SingleInstance::~SingleInstance()
{
    if (listenFd >= 0)
    {
        // Unregistered before the close, so the event loop never polls a descriptor number that
        // may already belong to something else.
        juce::LinuxEventLoop::unregisterFdCallback (listenFd);
        ::close (listenFd);
        ::unlink (socketPath.toRawUTF8());
    }
}

void SingleInstance::acceptPending()
{
    // Takes every waiting connection in one call; the socket is non-blocking, so accept4 fails
    // instead of waiting once the queue is empty.
    for (;;)
    {
        const int fd = ::accept4 (listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return;

        ucred peer {};
        socklen_t length = sizeof (peer);
        const bool sameUser = ::getsockopt (fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0
                              && peer.uid == getuid();
        ::close (fd);

        if (sameUser && onAnotherStart)
            onAnotherStart();
    }
}

bool SingleInstance::notifyRunningInstance (const juce::String& appName)
{
    sockaddr_un address;
    if (! fillAddress (address, socketPathFor (appName)))
        return false;

    const int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;

    // connect succeeds as soon as the listener's queue takes it, before accept4 runs. A socket
    // file with no listener behind it gives false.
    const bool answered = ::connect (fd, (sockaddr*) &address, sizeof (address)) == 0;
    ::close (fd);
    return answered;
}
