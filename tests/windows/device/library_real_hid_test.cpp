// Our kvl330hid.dll's real-HID side under Wine: with no identity listed in
// HKLM it never starts hidapi (hid.dll and cfgmgr32.dll stay unloaded) and
// the virtual devices work as before; with the test identity listed in the
// 64-bit view, as an administrator's reg.exe writes it, both bitnesses start
// hidapi, which takes its DLLs from the system folder, and the virtual
// devices still work beside it. Wine has no HID device of that identity.
#include <gtest/gtest.h>

#include "WindowsDeviceTestSupport.h"
#include "VirtualDevice.h"

#include <cwctype>
#include <memory>
#include <string>

using namespace windevicetest;

namespace
{
    const wchar_t* const listParent = L"SOFTWARE\\KVL-330";
    const wchar_t* const listKey = L"SOFTWARE\\KVL-330\\Device Library\\HID Devices";

    // The list under HKLM for as long as it lives (nothing listed when empty).
    class ScopedIdentityList
    {
    public:
        explicit ScopedIdentityList (bool listTestIdentity)
        {
            clear();
            if (! listTestIdentity)
                return;
            HKEY key = nullptr;
            const DWORD type = 402;
            ok = RegCreateKeyExW (HKEY_LOCAL_MACHINE, listKey, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &key, nullptr) == ERROR_SUCCESS
                 && RegSetValueExW (key, L"1209:0001", 0, REG_DWORD, reinterpret_cast<const BYTE*> (&type), sizeof type) == ERROR_SUCCESS;
            if (key != nullptr)
                RegCloseKey (key);
        }

        ~ScopedIdentityList()   { clear(); }

        bool written() const noexcept   { return ok; }

    private:
        static void clear()
        {
            HKEY parent = nullptr;
            if (RegOpenKeyExW (HKEY_LOCAL_MACHINE, listParent, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, &parent) == ERROR_SUCCESS)
            {
                RegDeleteTreeW (parent, nullptr);
                RegCloseKey (parent);
                RegDeleteKeyExW (HKEY_LOCAL_MACHINE, listParent, KEY_WOW64_64KEY, 0);
            }
        }

        bool ok = true;
    };

    std::wstring lower (std::wstring text)
    {
        for (auto& c : text)
            c = (wchar_t) std::towlower (c);
        return text;
    }

    /** Where a loaded DLL came from, lower case; empty when it is not loaded. */
    std::wstring loadedFrom (const wchar_t* name)
    {
        HMODULE module = GetModuleHandleW (name);
        if (module == nullptr)
            return {};
        wchar_t path[MAX_PATH] {};
        GetModuleFileNameW (module, path, MAX_PATH);
        return lower (path);
    }

    std::wstring inSystemFolder (const wchar_t* name)
    {
        wchar_t folder[MAX_PATH] {};
        GetSystemDirectoryW (folder, MAX_PATH);
        return lower (std::wstring (folder) + L"\\" + name);
    }

    std::unique_ptr<VirtualDevice> plugIn()
    {
        VirtualDeviceOptions options;
        options.type = 402;
        auto device = std::make_unique<VirtualDevice> (options);
        std::string error;
        EXPECT_TRUE (device->plugIn (&error)) << error;
        return device;
    }

    class LibraryRealHid : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            for (auto* name : { L"hid.dll", L"cfgmgr32.dll" })
                if (! loadedFrom (name).empty())
                    GTEST_SKIP() << "this test process has hid.dll or cfgmgr32.dll loaded before the library started";
        }

        ScopedDeviceScope scope;
        HiddenWindow window;
    };
}

TEST_F (LibraryRealHid, WithNoIdentityListedHidapiIsNeverStartedAndVirtualDevicesWork)
{
    ScopedIdentityList nothing (false);
    auto device = plugIn();

    LibrarySession session (window.handle());
    ASSERT_TRUE (session.started());
    EXPECT_EQ (deviceNumbers().size(), 1u);
    pumpFor (1500);

    EXPECT_EQ (loadedFrom (L"hid.dll"), L"");
    EXPECT_EQ (loadedFrom (L"cfgmgr32.dll"), L"");
}

TEST_F (LibraryRealHid, WithTheTestIdentityListedHidapiTakesItsDllsFromTheSystemFolder)
{
    ScopedIdentityList listed (true);
    ASSERT_TRUE (listed.written());
    auto device = plugIn();

    LibrarySession session (window.handle());
    ASSERT_TRUE (session.started());
    pumpFor (1500);   // a poll of the listed identity or two

    EXPECT_EQ (loadedFrom (L"hid.dll"), inSystemFolder (L"hid.dll"));
    EXPECT_EQ (loadedFrom (L"cfgmgr32.dll"), inSystemFolder (L"cfgmgr32.dll"));
    EXPECT_EQ (loadedFrom (L"setupapi.dll"), inSystemFolder (L"setupapi.dll"));

    // The virtual device beside it, numbered and answering as before.
    const auto numbers = deviceNumbers();
    ASSERT_EQ (numbers.size(), 1u);
    EXPECT_EQ (HID_GetDeviceType (numbers[0]), 402);
    const auto query = makeReport (0xF0, 0);
    const int before = window.count (inputMessage);
    ASSERT_NE (HID_Write (numbers[0], query.data(), (int32_t) query.size()), 0);
    EXPECT_TRUE (pumpUntil ([&] { return window.count (inputMessage) > before; }));
}
