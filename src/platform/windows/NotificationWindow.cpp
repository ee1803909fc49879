// Windows: each call is the system's own, with the class settings of the
// hidden notification window (arrow cursor, black stock brush, no menu).
#include "NotificationWindow.h"

// A null name gives the module of the program's executable. No reference is added, so the caller
// must not free the result.
ModuleHandle winGetModuleHandle (const char* moduleName)
{
    return GetModuleHandleA (moduleName);
}

int winRegisterClass (const char* className, WindowProc proc, ModuleHandle instance)
{
    // Zeroed, so the menu, the icon and the extra byte counts stay unset.
    WNDCLASSA windowClass {};
    windowClass.style = 0;
    windowClass.lpfnWndProc = proc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursor (nullptr, IDC_ARROW);
    windowClass.hbrBackground = static_cast<HBRUSH> (GetStockObject (BLACK_BRUSH));
    windowClass.lpszClassName = className;
    return RegisterClassA (&windowClass) != 0;
}

// Fails while a window of the class still exists, so destroy those first.
int winUnregisterClass (const char* className, ModuleHandle instance)
{
    return UnregisterClassA (className, instance) != FALSE;
}

// Null on failure. The class's procedure already receives its creation messages before this
// returns, so whatever it uses must be ready.
WindowHandle winCreateWindow (const char* className, const char* title, uint32_t style,
                              int x, int y, int width, int height, ModuleHandle instance)
{
    return CreateWindowExA (0, className, title, style, x, y, width, height,
                            nullptr, nullptr, instance, nullptr);
}

void winShowWindow (WindowHandle window, int visible)
{
    // The result tells whether the window was visible before, not success, so it is dropped.
    ShowWindow (window, visible ? SW_SHOW : SW_HIDE);
}

// Works only on the thread that created the window.
int winDestroyWindow (WindowHandle window)
{
    return DestroyWindow (window) != FALSE;
}

WinResult winDefWindowProc (WindowHandle window, unsigned int message, WinParam wParam, WinLParam lParam)
{
    return DefWindowProcA (window, message, wParam, lParam);
}

// Returns once the message is queued, before it is handled; anything the parameters point to must
// live until then.
int winPostMessage (WindowHandle window, unsigned int message, WinParam wParam, WinLParam lParam)
{
    return PostMessageA (window, message, wParam, lParam) != FALSE;
}
