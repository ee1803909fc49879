/* The hidden-window calls of a Windows program, as Linux stands them in:
   named window classes, windows with a window procedure, and a thread-safe
   post of (message, wParam, lParam) that is delivered in order, later, on
   the thread that dispatches the message queue (MessageQueue.h). The device
   library posts through it, the program owns the window; both take it from
   one shared library, as both take the real calls from user32 on Windows.
   Plain C. */
#ifndef KVL_HIDDENWINDOW_H
#define KVL_HIDDENWINDOW_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct HiddenWindow* WindowHandle;
typedef void* ModuleHandle;
typedef uintptr_t WinParam;
typedef intptr_t WinLParam;
typedef intptr_t WinResult;
#define KVL_WINDOW_PROC_CALL
typedef WinResult (*WindowProc) (WindowHandle, unsigned int, WinParam, WinLParam);

ModuleHandle winGetModuleHandle (const char* moduleName);
int winRegisterClass (const char* className, WindowProc proc, ModuleHandle instance);
int winUnregisterClass (const char* className, ModuleHandle instance);
WindowHandle winCreateWindow (const char* className, const char* title, uint32_t style,
                              int x, int y, int width, int height, ModuleHandle instance);
void winShowWindow (WindowHandle window, int visible);
int winDestroyWindow (WindowHandle window);
WinResult winDefWindowProc (WindowHandle window, unsigned int message, WinParam wParam, WinLParam lParam);

/* Thread-safe; never calls the window procedure from the caller's thread. */
int winPostMessage (WindowHandle window, unsigned int message, WinParam wParam, WinLParam lParam);

#ifdef __cplusplus
}
#endif

#endif
