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
    kvlHelloWithWriteCostSize = 16,
    kvlHelloMagic = 0x4b564c33 /* "KVL3" */
};

/* The longest write a device may ask for: a device cannot stall its writer for longer. */
#define KVL_MAX_WRITE_COST_US 100000u

/* Hello: magic, device type, firmware version number; 32-bit little-endian each. */
void kvlEncodeHello (uint8_t packet[kvlHelloSize], int32_t deviceType, int32_t firmwareNumber);
/* The same with a fourth word: how long each write to the device takes, in
   microseconds, as a write to a real HID device waits for the bus (1000 for
   a full-speed device's interrupt transfer). */
void kvlEncodeHelloWithWriteCost (uint8_t packet[kvlHelloWithWriteCostSize], int32_t deviceType, int32_t firmwareNumber,
                                  uint32_t writeCostUs);
/* Accepts either hello. */
int kvlDecodeHello (const uint8_t* packet, size_t length, int32_t* deviceType, int32_t* firmwareNumber);
/* The write cost a valid hello announces, at most KVL_MAX_WRITE_COST_US; 0 for the short hello. */
uint32_t kvlHelloWriteCostUs (const uint8_t* packet, size_t length);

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
