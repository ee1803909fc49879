/* The windowing calls of the hidden notification window: named window
   classes, hidden windows with a window procedure, and a thread-safe post of
   (message, wParam, lParam). On Windows each is the system call of the same
   name. On Linux a small stand-in delivers posted messages in order on the
   thread that dispatches its queue (the JUCE message thread in the program).
   Plain C so that the device library can post too. */
#ifndef KVL_PLATFORM_WIN32WINDOW_H
#define KVL_PLATFORM_WIN32WINDOW_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifdef _WIN32
 #include <windows.h>
 /* On Windows these are the system's own types. */
 typedef HWND WindowHandle;
 typedef HINSTANCE ModuleHandle;
 typedef WPARAM WinParam;
 typedef LPARAM WinLParam;
 typedef LRESULT WinResult;
 #define KVL_WINDOW_PROC_CALL CALLBACK
#else
 typedef struct PlatformWindow* WindowHandle;
 typedef void* ModuleHandle;
 typedef uintptr_t WinParam;
 typedef intptr_t WinLParam;
 typedef intptr_t WinResult;
 #define KVL_WINDOW_PROC_CALL
#endif
typedef WinResult (KVL_WINDOW_PROC_CALL *WindowProc) (WindowHandle, unsigned int, WinParam, WinLParam);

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

#ifndef _WIN32
/* A file descriptor that is readable while posted messages wait or a watched
   descriptor (below) is readable, and the call that serves both; the program
   hooks them into its message loop. */
int winMessageQueueFd (void);
void winDispatchPostedMessages (void);

/* Lets a library do its input on the dispatching thread instead of a thread
   of its own: while fd is readable, each dispatch calls handler (fd, context)
   on that thread before it delivers the posted messages, so that whatever the
   handler posts goes out in the same turn. Returns 0 when no message loop
   serves the queue (see winSetQueueServed) or fd cannot be watched. */
typedef void (*WinFdHandler) (int fd, void* context);
int winWatchFd (int fd, WinFdHandler handler, void* context);
/* After it returns, the handler is not running and will not run again for fd. */
void winUnwatchFd (int fd);

/* Called by the message loop that waits on winMessageQueueFd and dispatches
   whenever it is readable; only then are descriptors accepted for watching. */
void winSetQueueServed (int served);
int winIsQueueServed (void);
#endif

#ifdef __cplusplus
}
#endif

#endif
