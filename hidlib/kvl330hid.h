/* The KVL-330 device library: ten C functions and three window messages.
   Devices are found and reached through the transport in HidTransport.h. */
#ifndef KVL330HID_H
#define KVL330HID_H

#include <stdint.h>
#include "platform/Win32Window.h"

#if defined(_WIN32)
 #define KVL330HID_API /* exported by name through kvl330hid.def */
 /* The C calling convention: 32-bit names stay undecorated. */
 #define KVL330HID_CALL __cdecl
#elif defined(__GNUC__)
 #define KVL330HID_API __attribute__ ((visibility ("default")))
 #define KVL330HID_CALL
#else
 #define KVL330HID_API
 #define KVL330HID_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

KVL330HID_API int KVL330HID_CALL HID_Initialize (ModuleHandle instance);
KVL330HID_API int KVL330HID_CALL HID_SetCallback (WindowHandle window, unsigned int inputMessage, unsigned int arrivalMessage, unsigned int removalMessage);
KVL330HID_API int KVL330HID_CALL HID_Start (void);
KVL330HID_API int KVL330HID_CALL HID_Stop (void);
KVL330HID_API int KVL330HID_CALL HID_Finalize (void);
KVL330HID_API int KVL330HID_CALL HID_EnumHIDno (int32_t* deviceNumbers);
KVL330HID_API int KVL330HID_CALL HID_GetDeviceType (int32_t deviceNumber);
KVL330HID_API int KVL330HID_CALL HID_GetFirmwareVersion (int32_t deviceType, int32_t* version, int32_t flag);
KVL330HID_API int KVL330HID_CALL HID_Input (int32_t deviceNumber, uint8_t* buffer, int32_t* length);
KVL330HID_API int KVL330HID_CALL HID_Write (int32_t deviceNumber, const uint8_t* report, int32_t length);

#ifdef __cplusplus
}
#endif

#endif
