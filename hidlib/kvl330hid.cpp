// PLACEHOLDER (device link): replaced by the virtual-device transport.
#include "kvl330hid.h"
int HID_Initialize (ModuleHandle) { return 1; }
int HID_SetCallback (WindowHandle, unsigned int, unsigned int, unsigned int) { return 1; }
int HID_Start() { return 1; }
int HID_Stop() { return 1; }
int HID_Finalize() { return 1; }
int HID_EnumHIDno (int32_t*) { return 0; }
int HID_GetDeviceType (int32_t) { return 0; }
int HID_GetFirmwareVersion (int32_t, int32_t*, int32_t) { return 0; }
int HID_Input (int32_t, uint8_t*, int32_t* length) { if (length) *length = 0; return 0; }
int HID_Write (int32_t, const uint8_t*, int32_t) { return 0; }
