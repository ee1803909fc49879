// The engine's package scan: runs the shared folder scan on the package
// folder and takes over what it found.
#include "UpdateEngine.h"
#include "PackageFiles.h"

#include <algorithm>

void UpdateEngine::scanUpdateFiles()
{
    package::Package found;
    found.regions = regions;
    found.packageFlags = packageFlags;
    found.fileDateCode = fileDateCode;
    found.fileVersion = fileVersion;

    const int status = package::scanPackageFolder (packageFolder, found);

    regions = found.regions;
    packageFlags = found.packageFlags;
    fileDateCode = found.fileDateCode;
    fileVersion = found.fileVersion;

    // Each file once: the four regions of a main image share one.
    std::vector<CheckedFile> files;
    for (const auto& region : regions)
        if (region.bytes != nullptr
            && std::none_of (files.begin(), files.end(), [&] (const auto& f) { return f.bytes == region.bytes; }))
            files.push_back ({ region.file, region.bytes });

    {
        const juce::ScopedLock lock (stateLock);
        checkedFiles = std::move (files);
    }

    if (status != 0)
        updateStatus.setStatus (status);
}
