/* What the device library and a virtual device agree on: where devices live
   (a private runtime folder) and the packets on a device's socket. A device
   is a listening SOCK_SEQPACKET socket in the folder; on each connection it
   first sends one hello packet, then reports travel as one packet each. */
#ifndef KVL_HIDTRANSPORT_H
#define KVL_HIDTRANSPORT_H

#include <stddef.h>
#include <stdint.h>

#include "kvl330hid.h"

#ifdef __cplusplus
extern "C" {
#endif

enum
{
    kvlHelloSize = 12,
    kvlHelloMagic = 0x4b564c33 /* "KVL3" */
};

/* Hello: magic, device type, firmware version number; 32-bit little-endian each. */
void kvlEncodeHello (uint8_t packet[kvlHelloSize], int32_t deviceType, int32_t firmwareNumber);
int kvlDecodeHello (const uint8_t* packet, size_t length, int32_t* deviceType, int32_t* firmwareNumber);

#ifndef _WIN32
/* Finds the runtime folder ($XDG_RUNTIME_DIR/kvl330hid, else /tmp/kvl330hid-<uid>),
   creating it with mode 0700 when missing. Returns 1 and the path when it is a
   real folder (not a symbolic link) owned by this user with mode 0700; else 0
   and a readable reason in error. */
int kvlRuntimeFolder (char* path, size_t pathSize, char* error, size_t errorSize);
#endif

#ifdef __cplusplus
}
#endif

#endif
