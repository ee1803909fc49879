/* A DLL that stands for one planted beside a program in a Downloads folder
   under a system DLL's name: the Wine tests copy it to version.dll,
   winmm.dll and so on. Whenever a process loads it, it leaves a mark: an
   empty file beside itself, named after it with ".loaded" added. */
#include <windows.h>

BOOL WINAPI DllMain (HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void) reserved;

    if (reason == DLL_PROCESS_ATTACH)
    {
        wchar_t path[MAX_PATH + 8];
        const DWORD length = GetModuleFileNameW (instance, path, MAX_PATH);

        if (length > 0 && length < MAX_PATH)
        {
            lstrcpyW (path + length, L".loaded");
            const HANDLE mark = CreateFileW (path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
            if (mark != INVALID_HANDLE_VALUE)
                CloseHandle (mark);
        }
    }

    return TRUE;
}
