// Windows: the module that holds the address, its file name from the loader,
// the file version from the VS_FIXEDFILEINFO of its own version resource
// (read from the mapped module, so that no version.dll is needed) and the
// bitness from the optional header's magic. An import thunk of the caller
// is followed to the library it leads to.
#include "LoadedLibrary.h"
#include "WideText.h"

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
std::string moduleFileName (HMODULE module)
{
    for (DWORD capacity = MAX_PATH; capacity <= 32768; capacity *= 2)
    {
        std::vector<wchar_t> buffer (capacity);
        const DWORD length = GetModuleFileNameW (module, buffer.data(), capacity);

        if (length == 0)
            return {};

        if (length < capacity)
            return utf8FromWide (buffer.data(), (int) length);
    }

    return {};
}

std::string fileVersion (HMODULE module)
{
    const HRSRC found = FindResourceW (module, MAKEINTRESOURCEW (VS_VERSION_INFO), MAKEINTRESOURCEW (16) /* RT_VERSION */);

    if (found == nullptr)
        return "-";

    const HGLOBAL loaded = LoadResource (module, found);
    const auto* bytes = loaded != nullptr ? static_cast<const unsigned char*> (LockResource (loaded)) : nullptr;
    const DWORD size = SizeofResource (module, found);

    if (bytes == nullptr)
        return "-";

    // VS_VERSIONINFO starts with its key and padding; the fixed part follows
    // at the first 32-bit boundary that holds its signature.
    for (DWORD at = 0; at + sizeof (VS_FIXEDFILEINFO) <= size; at += 4)
    {
        VS_FIXEDFILEINFO fixed;
        std::memcpy (&fixed, bytes + at, sizeof (fixed));

        if (fixed.dwSignature != 0xFEEF04BD)
            continue;

        return std::to_string (HIWORD (fixed.dwFileVersionMS)) + "." + std::to_string (LOWORD (fixed.dwFileVersionMS))
             + "." + std::to_string (HIWORD (fixed.dwFileVersionLS)) + "." + std::to_string (LOWORD (fixed.dwFileVersionLS));
    }

    return "-";
}

/** A function imported without dllimport is reached through a thunk of the
    calling module, "jmp [import slot]"; its address would name the caller.
    The slot holds the library's own address. */
const void* throughImportThunk (const void* address)
{
    const auto* code = static_cast<const unsigned char*> (address);

    if (code[0] != 0xFF || code[1] != 0x25)
        return address;

    std::int32_t operand;
    std::memcpy (&operand, code + 2, sizeof (operand));

   #if defined(_WIN64)
    const auto* slot = code + 6 + operand;   // relative to the next instruction
   #else
    const auto* slot = reinterpret_cast<const unsigned char*> ((std::uintptr_t) (std::uint32_t) operand);
   #endif

    // The slot must lie in a loaded module, else these bytes were no thunk.
    HMODULE slotModule = nullptr;

    if (! GetModuleHandleExW (GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              reinterpret_cast<LPCWSTR> (slot), &slotModule))
        return address;

    const void* target = nullptr;
    std::memcpy (&target, slot, sizeof (target));
    return target != nullptr ? target : address;
}

int moduleBits (HMODULE module)
{
    const auto* base = reinterpret_cast<const unsigned char*> (module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*> (base);

    if (dos->e_magic != IMAGE_DOS_SIGNATURE)
        return 0;

    const auto* nt = base + dos->e_lfanew;
    DWORD signature;
    std::memcpy (&signature, nt, sizeof (signature));

    if (signature != IMAGE_NT_SIGNATURE)
        return 0;

    WORD magic;
    std::memcpy (&magic, nt + sizeof (DWORD) + sizeof (IMAGE_FILE_HEADER), sizeof (magic));
    return magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC ? 64 : magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC ? 32 : 0;
}
}

LoadedLibrary describeLoadedLibrary (const void* codeAddress)
{
    LoadedLibrary library;
    HMODULE module = nullptr;

    if (codeAddress == nullptr
        || ! GetModuleHandleExW (GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 static_cast<LPCWSTR> (codeAddress), &module))
        return library;

    // Only code inside a module can be a thunk; an address elsewhere (data,
    // the stack) is never read.
    const void* target = throughImportThunk (codeAddress);

    if (target != codeAddress)
        GetModuleHandleExW (GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR> (target), &module);

    library.path = moduleFileName (module);
    library.version = fileVersion (module);
    library.bits = moduleBits (module);
    return library;
}
