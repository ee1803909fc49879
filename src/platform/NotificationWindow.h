/* The windowing calls of the hidden notification window that the device
   library posts to: named window classes, hidden windows with a window
   procedure, and a thread-safe post of (message, wParam, lParam). On Windows
   each is the system call of the same name; on Linux they come from the
   stand-in beside the device library (hiddenwindow/HiddenWindow.h), which
   delivers posted messages in order on the thread that dispatches its queue
   (the JUCE message thread in the program). */
#ifndef KVL_PLATFORM_NOTIFICATIONWINDOW_H
#define KVL_PLATFORM_NOTIFICATIONWINDOW_H

#include <stdint.h>

#ifdef _WIN32
 #include <windows.h>
 /* The system's own types. */
 typedef HWND WindowHandle;
 typedef HINSTANCE ModuleHandle;
 typedef WPARAM WinParam;
 typedef LPARAM WinLParam;
 typedef LRESULT WinResult;
 #define KVL_WINDOW_PROC_CALL CALLBACK
 typedef WinResult (KVL_WINDOW_PROC_CALL *WindowProc) (WindowHandle, unsigned int, WinParam, WinLParam);
#else
 #include "HiddenWindow.h"
#endif

#ifdef __cplusplus
extern "C" {
#endif

ModuleHandle winGetModuleHandle (const char* moduleName);
int winRegisterClass (const char* className, WindowProc proc, ModuleHandle instance);
int winUnregisterClass (const char* className, ModuleHandle instance);
WindowHandle winCreateWindow (const char* className, const char* title, uint32_t style,
                              int x, int y, int width, int height, ModuleHandle instance);
void winShowWindow (WindowHandle window, int visible);
int winDestroyWindow (WindowHandle window);
WinResult winDefWindowProc (WindowHandle window, unsigned int message, WinParam wParam, WinLParam lParam);

#ifdef _WIN32
/* Thread-safe; never calls the window procedure from the caller's thread.
   (On Linux HiddenWindow.h declares it, as the device library posts too.) */
int winPostMessage (WindowHandle window, unsigned int message, WinParam wParam, WinLParam lParam);
#endif

#ifdef __cplusplus
}
#endif

#endif
