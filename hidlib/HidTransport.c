/* The runtime-folder rule and the hello packet, shared by the device library
   and the virtual device so that both sides apply the same checks. The hello
   is the same on Windows; the folder rule is Linux's alone. */
#include "HidTransport.h"

#ifndef _WIN32
 #include <errno.h>
 #include <stdio.h>
 #include <stdlib.h>
 #include <string.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

static void putLe32 (uint8_t* p, uint32_t v)
{
    p[0] = (uint8_t) v; p[1] = (uint8_t) (v >> 8); p[2] = (uint8_t) (v >> 16); p[3] = (uint8_t) (v >> 24);
}

static uint32_t getLe32 (const uint8_t* p)
{
    return (uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24);
}

void kvlEncodeHello (uint8_t packet[kvlHelloSize], int32_t deviceType, int32_t firmwareNumber)
{
    putLe32 (packet, (uint32_t) kvlHelloMagic);
    putLe32 (packet + 4, (uint32_t) deviceType);
    putLe32 (packet + 8, (uint32_t) firmwareNumber);
}

void kvlEncodeHelloWithWriteCost (uint8_t packet[kvlHelloWithWriteCostSize], int32_t deviceType, int32_t firmwareNumber,
                                  uint32_t writeCostUs)
{
    kvlEncodeHello (packet, deviceType, firmwareNumber);
    putLe32 (packet + 12, writeCostUs);
}

int kvlDecodeHello (const uint8_t* packet, size_t length, int32_t* deviceType, int32_t* firmwareNumber)
{
    if (packet == NULL || (length != kvlHelloSize && length != kvlHelloWithWriteCostSize)
        || getLe32 (packet) != (uint32_t) kvlHelloMagic)
        return 0;

    if (deviceType != NULL)      *deviceType = (int32_t) getLe32 (packet + 4);
    if (firmwareNumber != NULL)  *firmwareNumber = (int32_t) getLe32 (packet + 8);
    return 1;
}

uint32_t kvlHelloWriteCostUs (const uint8_t* packet, size_t length)
{
    uint32_t cost;
    if (! kvlDecodeHello (packet, length, NULL, NULL) || length != kvlHelloWithWriteCostSize)
        return 0;
    cost = getLe32 (packet + 12);
    return cost < KVL_MAX_WRITE_COST_US ? cost : KVL_MAX_WRITE_COST_US;
}

#ifndef _WIN32
static void setError (char* error, size_t errorSize, const char* format, const char* path)
{
    if (error != NULL && errorSize > 0)
        snprintf (error, errorSize, format, path);
}

int kvlRuntimeFolder (char* path, size_t pathSize, char* error, size_t errorSize)
{
    char folder[512];
    const char* base = getenv ("XDG_RUNTIME_DIR");
    int written;
    struct stat info;

    if (base != NULL && base[0] != '\0')
        written = snprintf (folder, sizeof folder, "%s/kvl330hid", base);
    else
        written = snprintf (folder, sizeof folder, "/tmp/kvl330hid-%u", (unsigned) geteuid());

    /* Socket paths must fit sockaddr_un, so keep the folder well short of it. */
    if (written < 0 || written >= 80)
    {
        setError (error, errorSize, "device folder path is too long: %s", folder);
        return 0;
    }

    if (mkdir (folder, 0700) == 0)
    {
        /* The umask may have taken bits away; the folder must be usable by its owner. */
        chmod (folder, 0700);
    }
    else if (errno != EEXIST)
    {
        char reason[600];
        snprintf (reason, sizeof reason, "cannot create the device folder %s: %s", folder, strerror (errno));
        setError (error, errorSize, "%s", reason);
        return 0;
    }

    /* lstat, so that a symbolic link planted in place of the folder is refused. */
    if (lstat (folder, &info) != 0)
    {
        setError (error, errorSize, "cannot examine the device folder %s", folder);
        return 0;
    }

    if (! S_ISDIR (info.st_mode))
    {
        setError (error, errorSize, "the device folder %s is not a folder", folder);
        return 0;
    }

    if (info.st_uid != geteuid())
    {
        setError (error, errorSize, "the device folder %s belongs to another user", folder);
        return 0;
    }

    if ((info.st_mode & 07777) != 0700)
    {
        setError (error, errorSize, "the device folder %s must have mode 0700", folder);
        return 0;
    }

    if (path == NULL || (size_t) written >= pathSize)
    {
        setError (error, errorSize, "no room for the device folder path %s", folder);
        return 0;
    }

    memcpy (path, folder, (size_t) written + 1);
    return 1;
}
#endif
