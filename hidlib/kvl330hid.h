/* The KVL-330 device library: ten C functions. The library announces a
   device's arrival, removal and each input report by posting the messages
   given to HID_SetCallback to the given window, with the device number as
   wParam. Plain C with standard headers only, so that any program can take
   it as it is. */
#ifndef KVL330HID_H
#define KVL330HID_H

#include <stdint.h>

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

/* Every report, in and out, is this many bytes. */
#define KVL330HID_REPORT_SIZE 64

/* HID_EnumHIDno writes at most this many device numbers. */
#define KVL330HID_MAX_DEVICES 128

#ifdef __cplusplus
extern "C" {
#endif

/* instance is the program's module handle (HINSTANCE on Windows) and window
   the window that gets the messages (HWND on Windows). */
KVL330HID_API int KVL330HID_CALL HID_Initialize (void* instance);
KVL330HID_API int KVL330HID_CALL HID_SetCallback (void* window, unsigned int inputMessage, unsigned int arrivalMessage, unsigned int removalMessage);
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
