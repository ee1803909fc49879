/* The KVL-330 device library: ten C functions and three window messages. */
#ifndef KVL330HID_H
#define KVL330HID_H

#include <stdint.h>
#include "platform/Win32Window.h"

#ifdef __cplusplus
extern "C" {
#endif

int HID_Initialize (ModuleHandle instance);
int HID_SetCallback (WindowHandle window, unsigned int inputMessage, unsigned int arrivalMessage, unsigned int removalMessage);
int HID_Start (void);
int HID_Stop (void);
int HID_Finalize (void);
int HID_EnumHIDno (int32_t* deviceNumbers);
int HID_GetDeviceType (int32_t deviceNumber);
int HID_GetFirmwareVersion (int32_t deviceType, int32_t* version, int32_t flag);
int HID_Input (int32_t deviceNumber, uint8_t* buffer, int32_t* length);
int HID_Write (int32_t deviceNumber, const uint8_t* report, int32_t length);

#ifdef __cplusplus
}
#endif

#endif
