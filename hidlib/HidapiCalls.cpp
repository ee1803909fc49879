// The HidApi seam over the real hidapi (HidApiSeam.h): libhidapi-hidraw on
// Linux, hidapi's windows/hid.c built into the DLL on Windows.
#include "HidApiSeam.h"

#include <hidapi.h>

namespace
{
    // Passes the HidApi and HidHandle calls on to hidapi's C functions and wraps their results in
    // C++ types. A path found by enumerate goes to open, which returns a handle whose destructor
    // closes the device. When opening fails, hidapi's wide error text is reduced to ASCII, with
    // '?' for each other character and an empty string for null.
    std::string narrow (const wchar_t* text)
    {
        std::string result;
        for (; text != nullptr && *text != 0; ++text)
            result += (*text > 0 && *text < 0x80) ? (char) *text : '?';
        return result;
    }

    class HidapiHandle final : public HidHandle
    {
    public:
        explicit HidapiHandle (hid_device* d)  : device (d) {}
        ~HidapiHandle() override   { hid_close (device); }

        int read (std::uint8_t* data, std::size_t capacity, int timeoutMs) override
        {
            return hid_read_timeout (device, data, capacity, timeoutMs);
        }

        int write (const std::uint8_t* data, std::size_t length) override
        {
            return hid_write (device, data, length);
        }

    private:
        hid_device* device;

        // The handle owns the device; a copy would close the same pointer a second time.
        HidapiHandle (const HidapiHandle&) = delete;
        HidapiHandle& operator= (const HidapiHandle&) = delete;
    };

    class HidapiCalls final : public HidApi
    {
    public:
        bool init() override   { return hid_init() == 0; }

        std::vector<HidFound> enumerate (std::uint16_t vendor, std::uint16_t product) override
        {
            std::vector<HidFound> found;
            if (vendor == 0 || product == 0)
                return found;   // 0 would mean "every device" to hidapi

            hid_device_info* list = hid_enumerate (vendor, product);
            for (auto* info = list; info != nullptr; info = info->next)
            {
                // A std::string cannot be built from a null path, and comparing the IDs again
                // keeps the result exact whatever hidapi lists.
                if (info->path == nullptr || info->vendor_id != vendor || info->product_id != product)
                    continue;
                found.push_back ({ info->path, info->vendor_id, info->product_id, info->release_number });
            }
            // The paths were copied into strings above, so nothing in found points into the list
            // any more.
            hid_free_enumeration (list);
            return found;
        }

        std::unique_ptr<HidHandle> open (const std::string& path, std::string& error) override
        {
            if (hid_device* device = hid_open_path (path.c_str()))
                return std::make_unique<HidapiHandle> (device);
            // A failed open leaves no handle to ask, so null requests hidapi's global error text,
            // read before another call can replace it.
            error = narrow (hid_error (nullptr));
            if (error.empty())
                error = "hidapi could not open it";
            return nullptr;
        }
    };
}

std::unique_ptr<HidApi> makeHidapiCalls()
{
    return std::make_unique<HidapiCalls>();
}
