#include "SingleInstance.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

bool SingleInstance::prepareFrameworkHandover()
{
    // JUCE's own check is a machine-wide lock in /var/tmp that cannot tell the
    // running instance on Linux; this class does both, per user.
    return false;
}

namespace
{
// The user's runtime folder, or a folder of the user's in /tmp; refused when
// it is not a folder of ours that nobody else may enter.
juce::String privateFolder (const juce::String& appName)
{
    const char* runtime = std::getenv ("XDG_RUNTIME_DIR");
    const juce::String base = (runtime != nullptr && *runtime != 0) ? juce::String (runtime)
                                                                    : "/tmp/kvl330-" + juce::String ((int) getuid());
    ::mkdir (base.toRawUTF8(), 0700);
    const auto folder = base + "/" + appName;
    ::mkdir (folder.toRawUTF8(), 0700);

    struct stat info {};
    if (::lstat (folder.toRawUTF8(), &info) != 0 || ! S_ISDIR (info.st_mode)
        || info.st_uid != getuid() || (info.st_mode & 0077) != 0)
        return {};

    return folder;
}

bool socketAddress (sockaddr_un& address, const juce::String& folder)
{
    const auto path = folder + "/instance.sock";
    std::memset (&address, 0, sizeof (address));
    address.sun_family = AF_UNIX;
    if (folder.isEmpty() || (size_t) path.getNumBytesAsUTF8() >= sizeof (address.sun_path))
        return false;
    std::strcpy (address.sun_path, path.toRawUTF8());
    return true;
}
}

SingleInstance::SingleInstance (const juce::String& appName, std::function<void()> callback)
    : onAnotherStart (std::move (callback)), folder (privateFolder (appName))
{
    sockaddr_un address;
    if (! socketAddress (address, folder))
        return;

    lockFd = ::open ((folder + "/instance.lock").toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd < 0)
        return;

    if (::flock (lockFd, LOCK_EX | LOCK_NB) != 0)
    {
        lockedByAnother = (errno == EWOULDBLOCK);
        return;
    }

    const int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return;

    // We hold the lock, so a socket left behind by a crashed run can go.
    ::unlink (address.sun_path);

    if (::bind (fd, (sockaddr*) &address, sizeof (address)) != 0 || ::listen (fd, 4) != 0)
    {
        ::close (fd);
        return;
    }

    listenFd = fd;
    juce::LinuxEventLoop::registerFdCallback (listenFd, [this] (int) { acceptPending(); });
}

SingleInstance::~SingleInstance()
{
    if (listenFd >= 0)
    {
        juce::LinuxEventLoop::unregisterFdCallback (listenFd);
        ::close (listenFd);
        sockaddr_un address;
        if (socketAddress (address, folder))
            ::unlink (address.sun_path);
    }

    if (lockFd >= 0)
        ::close (lockFd);
}

void SingleInstance::acceptPending()
{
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

bool SingleInstance::notifyPrimary() const
{
    sockaddr_un address;
    if (! socketAddress (address, folder))
        return false;

    // The running instance may hold the lock a moment before it listens.
    for (int attempt = 0; attempt < 40; ++attempt)
    {
        const int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;

        const bool answered = ::connect (fd, (sockaddr*) &address, sizeof (address)) == 0;
        ::close (fd);
        if (answered)
            return true;

        juce::Thread::sleep (50);
    }

    return false;
}
