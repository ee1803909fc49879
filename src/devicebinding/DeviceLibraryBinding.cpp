/*
 * Looks up the device library's functions by name at run time and forwards the program's calls to
 * them. bindDeviceLibrary() runs bind() once; bind() opens the file, collects the ten addresses in
 * a local table and copies it to the shared `functions` only when none is missing. The extern "C"
 * functions at the end read that table on each call and answer 0 while their entry is null.
 * Binding must therefore come before the first library call: calls made earlier get the empty
 * answers, and the table has no lock to protect a reader while it is filled.
 */
#include "DeviceLibraryBinding.h"

#include "device/DeviceLibraryCode.h"
#include "kvl330hid.h"
#include "platform/RuntimeLibrary.h"

namespace
{
#if defined(_WIN32)
const char* const libraryFileName = "kvl330hid.dll";
#else
const char* const libraryFileName = "libkvl330hid.so";
#endif

// Each signature has to agree with the library's real one, calling convention included, because
// the addresses are cast to these types unchecked. A null entry means not bound.
struct Functions
{
    int (KVL330HID_CALL* initialize) (void*) = nullptr;
    int (KVL330HID_CALL* setCallback) (void*, unsigned int, unsigned int, unsigned int) = nullptr;
    int (KVL330HID_CALL* start) (void) = nullptr;
    int (KVL330HID_CALL* stop) (void) = nullptr;
    int (KVL330HID_CALL* finalize) (void) = nullptr;
    int (KVL330HID_CALL* enumHidNo) (int32_t*) = nullptr;
    int (KVL330HID_CALL* getDeviceType) (int32_t) = nullptr;
    int (KVL330HID_CALL* getFirmwareVersion) (int32_t, int32_t*, int32_t) = nullptr;
    int (KVL330HID_CALL* input) (int32_t, uint8_t*, int32_t*) = nullptr;
    int (KVL330HID_CALL* write) (int32_t, const uint8_t*, int32_t) = nullptr;
};

// Filled once, before the program's first call into the library, and only
// read from then on.
Functions functions;

// Looks up one function and stores its address, null if absent. `missing` keeps the first name
// that failed, so bind() can ignore the separate results and test that string once at the end.
template <typename Pointer>
bool resolve (const RuntimeLibrary& library, const char* name, Pointer& into, std::string& missing)
{
    into = reinterpret_cast<Pointer> (findRuntimeSymbol (library, name));
    if (into == nullptr && missing.empty())
        missing = name;
    return into != nullptr;
}

DeviceLibraryBinding bind()
{
    DeviceLibraryBinding binding;
    binding.fileName = libraryFileName;

    const auto library = openRuntimeLibrary (libraryFileName);
    binding.placesTried = library.placesTried;

    if (! library.isOpen())
    {
        noteDeviceLibraryBoundAtRunTime (nullptr);
        return binding;
    }

    // Collected in a local table first, so that a file lacking some functions leaves the shared
    // table wholly null instead of half filled.
    Functions found;
    std::string missing;
    resolve (library, "HID_Initialize", found.initialize, missing);
    resolve (library, "HID_SetCallback", found.setCallback, missing);
    resolve (library, "HID_Start", found.start, missing);
    resolve (library, "HID_Stop", found.stop, missing);
    resolve (library, "HID_Finalize", found.finalize, missing);
    resolve (library, "HID_EnumHIDno", found.enumHidNo, missing);
    resolve (library, "HID_GetDeviceType", found.getDeviceType, missing);
    resolve (library, "HID_GetFirmwareVersion", found.getFirmwareVersion, missing);
    resolve (library, "HID_Input", found.input, missing);
    resolve (library, "HID_Write", found.write, missing);

    // A file of that name without all ten functions is not the library: none is used.
    if (! missing.empty())
    {
        binding.missingFunction = missing;
        noteDeviceLibraryBoundAtRunTime (nullptr);
        return binding;
    }

    // The only write to the shared table. From here on the forwarding functions reach the library.
    functions = found;
    binding.bound = true;
    // The address of the write function lies inside the loaded library and stands for its code;
    // both failure paths pass null instead.
    noteDeviceLibraryBoundAtRunTime (reinterpret_cast<const void*> (found.write));
    return binding;
}
}

const char* deviceLibraryFileName()
{
    return libraryFileName;
}

const DeviceLibraryBinding& bindDeviceLibrary()
{
    // A function's static is initialised once even when several threads arrive together; the
    // others wait for bind() to finish. A failed binding is kept as well and not tried again.
    static const DeviceLibraryBinding binding = bind();
    return binding;
}

extern "C"
{
int KVL330HID_CALL HID_Initialize (void* instance)
{
    return functions.initialize != nullptr ? functions.initialize (instance) : 0;
}

int KVL330HID_CALL HID_SetCallback (void* window, unsigned int inputMessage, unsigned int arrivalMessage, unsigned int removalMessage)
{
    return functions.setCallback != nullptr ? functions.setCallback (window, inputMessage, arrivalMessage, removalMessage) : 0;
}

int KVL330HID_CALL HID_Start (void)
{
    return functions.start != nullptr ? functions.start() : 0;
}

int KVL330HID_CALL HID_Stop (void)
{
    return functions.stop != nullptr ? functions.stop() : 0;
}

int KVL330HID_CALL HID_Finalize (void)
{
    return functions.finalize != nullptr ? functions.finalize() : 0;
}

int KVL330HID_CALL HID_EnumHIDno (int32_t* deviceNumbers)
{
    // When unbound, the caller's array is left as it was, so only the returned count of 0 tells
    // that it holds no numbers.
    return functions.enumHidNo != nullptr ? functions.enumHidNo (deviceNumbers) : 0;
}

int KVL330HID_CALL HID_GetDeviceType (int32_t deviceNumber)
{
    return functions.getDeviceType != nullptr ? functions.getDeviceType (deviceNumber) : 0;
}

int KVL330HID_CALL HID_GetFirmwareVersion (int32_t deviceType, int32_t* version, int32_t flag)
{
    // Unbound, this returns 0 and leaves *version unwritten.
    return functions.getFirmwareVersion != nullptr ? functions.getFirmwareVersion (deviceType, version, flag) : 0;
}

int KVL330HID_CALL HID_Input (int32_t deviceNumber, uint8_t* buffer, int32_t* length)
{
    // Unlike the other functions this one also clears an output when unbound: a caller that goes
    // by *length would otherwise take its own buffer size for bytes read.
    if (functions.input != nullptr)
        return functions.input (deviceNumber, buffer, length);
    if (length != nullptr)
        *length = 0;
    return 0;
}

int KVL330HID_CALL HID_Write (int32_t deviceNumber, const uint8_t* report, int32_t length)
{
    return functions.write != nullptr ? functions.write (deviceNumber, report, length) : 0;
}
}
