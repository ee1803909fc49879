// The engine's package scan: runs the shared folder scan on the package
// folder and takes over what it found.
#include "UpdateEngine.h"
#include "PackageFiles.h"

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

    if (status != 0)
        updateStatus.setStatus (status);
}
