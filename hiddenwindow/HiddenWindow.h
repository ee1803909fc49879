/* The types of the hidden-window calls of a Windows program as Linux stands
   them in (MessageQueue.cpp: named window classes, windows with a window
   procedure, registered, created and destroyed by the program, which
   declares those calls with its other system calls), and the one call the
   device library makes: a thread-safe post of (message, wParam, lParam) that
   is delivered in order, later, on the thread that dispatches the message
   queue (MessageQueue.h). The program and the library take the calls from
   one shared library, as both take the real ones from user32 on Windows.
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

/* Thread-safe; never calls the window procedure from the caller's thread. */
int winPostMessage (WindowHandle window, unsigned int message, WinParam wParam, WinLParam lParam);

#ifdef __cplusplus
}
#endif

#endif
