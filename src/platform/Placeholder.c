/* PLACEHOLDER (device link): removed when the windowing stand-in lands. */
#include "Win32Window.h"
#include <stddef.h>
/* Inert versions of the windowing calls: handles come back NULL, results 0, and no window
   procedure is stored or run. The void casts only quiet unused-parameter warnings. */
ModuleHandle winGetModuleHandle (const char* m) { (void) m; return NULL; }
int winRegisterClass (const char* c, WindowProc p, ModuleHandle i) { (void) c; (void) p; (void) i; return 0; }
int winUnregisterClass (const char* c, ModuleHandle i) { (void) c; (void) i; return 0; }
WindowHandle winCreateWindow (const char* c, const char* t, uint32_t s, int x, int y, int w, int h, ModuleHandle i)
{ (void) c; (void) t; (void) s; (void) x; (void) y; (void) w; (void) h; (void) i; return NULL; }
void winShowWindow (WindowHandle w, int v) { (void) w; (void) v; }
int winDestroyWindow (WindowHandle w) { (void) w; return 0; }
WinResult winDefWindowProc (WindowHandle w, unsigned int m, WinParam a, WinLParam b) { (void) w; (void) m; (void) a; (void) b; return 0; }
/* The message is dropped, not queued, so the dispatch call below has nothing to deliver. */
int winPostMessage (WindowHandle w, unsigned int m, WinParam a, WinLParam b) { (void) w; (void) m; (void) a; (void) b; return 0; }
/* -1 is never a valid descriptor, so a caller must check for it before waiting on the result. */
int winMessageQueueFd (void) { return -1; }
void winDispatchPostedMessages (void) {}
