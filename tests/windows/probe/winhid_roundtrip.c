/* kvl330-winhid-roundtrip.exe: talks to a KVL-330 through Windows's own HID
   stack alone (SetupAPI, hid.dll, ReadFile/WriteFile), as any Windows host
   program would, and checks every reply to its state queries. Under Wine in
   the real-kernel stage it crosses winebus and the guest's hidraw.
   --without-report-id writes each report as its bare 64 bytes, leaving out
   the report-ID byte 0 that Windows wants in front of a report of a device
   without report IDs: the mistake the stage must be able to catch. */
#include <windows.h>
#include <setupapi.h>
#include <hidsdi.h>
#include <hidpi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Sends the same state query to one HID device over and over and times each query together with
   its reply. main reads the arguments, openDevice finds the first interface with the wanted vendor
   and product, and each round then calls transfer twice, the write before the read. The handle is
   opened for overlapped use, which is why both directions go through transfer; it belongs to the
   caller once returned. The first failed transfer or unexpected reply ends the run with exit code
   1, and the times are sorted and printed only after every round has passed. */
static HANDLE openDevice (USHORT vendor, USHORT product, USHORT* outputLength)
{
    GUID guid;
    HidD_GetHidGuid (&guid);
    HDEVINFO set = SetupDiGetClassDevsW (&guid, NULL, NULL, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE)
        return INVALID_HANDLE_VALUE;

    HANDLE found = INVALID_HANDLE_VALUE;
    SP_DEVICE_INTERFACE_DATA item;
    item.cbSize = sizeof item;
    for (DWORD i = 0; found == INVALID_HANDLE_VALUE && SetupDiEnumDeviceInterfaces (set, NULL, &guid, i, &item); ++i)
    {
        DWORD size = 0;
        /* Without a buffer this call fails by design and just reports the size needed, since
           device paths vary in length. */
        SetupDiGetDeviceInterfaceDetailW (set, &item, NULL, 0, &size, NULL);
        SP_DEVICE_INTERFACE_DETAIL_DATA_W* detail = (SP_DEVICE_INTERFACE_DETAIL_DATA_W*) calloc (1, size);
        if (detail == NULL)
            break;
        /* The size of the fixed structure, not of the allocation; Windows refuses the call
           otherwise. */
        detail->cbSize = sizeof *detail;
        if (SetupDiGetDeviceInterfaceDetailW (set, &item, detail, size, NULL, NULL))
        {
            HANDLE h = CreateFileW (detail->DevicePath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    NULL, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, NULL);
            HIDD_ATTRIBUTES attributes;
            attributes.Size = sizeof attributes;
            PHIDP_PREPARSED_DATA preparsed = NULL;
            HIDP_CAPS caps;
            if (h != INVALID_HANDLE_VALUE && HidD_GetAttributes (h, &attributes)
                 && attributes.VendorID == vendor && attributes.ProductID == product
                 && HidD_GetPreparsedData (h, &preparsed))
            {
                if (HidP_GetCaps (preparsed, &caps) == HIDP_STATUS_SUCCESS)
                {
                    *outputLength = caps.OutputReportByteLength;
                    found = h;
                    /* The handle now belongs to found; clearing h keeps the CloseHandle below from
                       closing it. */
                    h = INVALID_HANDLE_VALUE;
                }
                HidD_FreePreparsedData (preparsed);
            }
            if (h != INVALID_HANDLE_VALUE)
                CloseHandle (h);
        }
        free (detail);
    }
    SetupDiDestroyDeviceInfoList (set);
    return found;
}

/* One overlapped transfer, waited for at most two seconds. */
static BOOL transfer (HANDLE h, BOOL write, unsigned char* data, DWORD size, DWORD* done)
{
    OVERLAPPED o;
    memset (&o, 0, sizeof o);
    /* Manual reset, so the event stays signalled after the wait and GetOverlappedResult can still
       rely on it. */
    o.hEvent = CreateEventW (NULL, TRUE, FALSE, NULL);
    BOOL ok = write ? WriteFile (h, data, size, NULL, &o) : ReadFile (h, data, size, NULL, &o);
    if (! ok && GetLastError() == ERROR_IO_PENDING)
    {
        if (WaitForSingleObject (o.hEvent, 2000) != WAIT_OBJECT_0)
        {
            CancelIo (h);
            /* Cancelling only asks for the end. Windows may still use o and data, both on the
               stack, until the request has finished, so wait for that before returning. */
            GetOverlappedResult (h, &o, done, TRUE);
            CloseHandle (o.hEvent);
            /* Set last, because the calls above may change the error code that main prints. */
            SetLastError (WAIT_TIMEOUT);
            return FALSE;
        }
        ok = TRUE;
    }
    /* The transfer has finished by now, whether at once or after the wait, so this fetches the
       byte count without waiting. */
    ok = ok && GetOverlappedResult (h, &o, done, FALSE);
    CloseHandle (o.hEvent);
    return ok;
}

int main (int argc, char** argv)
{
    int count = 100, withReportId = 1;
    unsigned vendor = 0, product = 0;
    for (int i = 1; i < argc; ++i)
    {
        if (strcmp (argv[i], "--count") == 0 && i + 1 < argc)   count = atoi (argv[++i]);
        else if (strcmp (argv[i], "--without-report-id") == 0)  withReportId = 0;
        else if (sscanf (argv[i], "%x:%x", &vendor, &product) != 2)
        {
            fprintf (stderr, "usage: kvl330-winhid-roundtrip [--count N] [--without-report-id] VID:PID\n");
            return 2;
        }
    }
    /* The vendor is still 0 when no VID:PID was given, and atoi turns a count that is no number
       into 0. The median needs at least one time. */
    if (vendor == 0 || count < 1)
    {
        fprintf (stderr, "usage: kvl330-winhid-roundtrip [--count N] [--without-report-id] VID:PID\n");
        return 2;
    }

    USHORT outputLength = 0;
    HANDLE h = openDevice ((USHORT) vendor, (USHORT) product, &outputLength);
    if (h == INVALID_HANDLE_VALUE)
    {
        fprintf (stderr, "kvl330-winhid-roundtrip: no HID device %04x:%04x\n", vendor, product);
        return 1;
    }

    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency (&frequency);
    double* times = (double*) calloc ((size_t) count, sizeof *times);
    for (int i = 0; i < count; ++i)
    {
        unsigned char report[65] = { 0 };
        /* With the report ID, byte 0 stays 0 and the 64-byte body starts at index 1. Without it
           the body starts at index 0, so 0xF0 sits where Windows expects the ID. */
        unsigned char* body = withReportId ? report + 1 : report;
        body[0] = 0xF0;   /* the device itself */
        body[1] = 0;      /* state query */
        DWORD done = 0;
        QueryPerformanceCounter (&start);
        if (! transfer (h, TRUE, report, withReportId ? 65 : 64, &done))
        {
            fprintf (stderr, "kvl330-winhid-roundtrip: write %d failed (error %lu; output reports are %u bytes)\n",
                     i + 1, GetLastError(), outputLength);
            return 1;
        }
        unsigned char reply[65] = { 0 };
        if (! transfer (h, FALSE, reply, sizeof reply, &done))
        {
            fprintf (stderr, "kvl330-winhid-roundtrip: no reply to report %d (error %lu)\n", i + 1, GetLastError());
            return 1;
        }
        QueryPerformanceCounter (&end);
        /* Ticks to milliseconds: 20000 ticks at 10000000 a second are 2.0 ms. */
        times[i] = (double) (end.QuadPart - start.QuadPart) * 1000.0 / (double) frequency.QuadPart;
        /* Windows puts the ID byte 0 in front of what it reads too, so a full reply is 1 + 64
           bytes and its body starts at reply[1]. */
        if (done != 65 || reply[0] != 0 || reply[1] != 0xF0 || reply[2] != 0x80)
        {
            fprintf (stderr, "kvl330-winhid-roundtrip: reply %d: %lu bytes, %02X %02X %02X (want 65 bytes, 00 F0 80)\n",
                     i + 1, done, reply[0], reply[1], reply[2]);
            return 1;
        }
    }
    CloseHandle (h);

    /* Insertion sort: a few thousand values at most. */
    for (int i = 1; i < count; ++i)
        for (int j = i; j > 0 && times[j - 1] > times[j]; --j)
        {
            double t = times[j]; times[j] = times[j - 1]; times[j - 1] = t;
        }
    /* Indexes into the sorted times: 1000 rounds take the median from 500 and p99 from 990, a
       single round takes both from 0. */
    printf ("%04x:%04x: %d round trips through Windows's HID stack, median %.3f ms, p99 %.3f ms\n",
            vendor, product, count, times[count / 2], times[count * 99 / 100 < count ? count * 99 / 100 : count - 1]);
    free (times);
    return 0;
}
