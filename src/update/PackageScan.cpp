// The package scan of the main component: runs the shared folder scan on the
// program's folder and takes over what it found.
#include "screen/MainComponent.h"
#include "PackageFiles.h"

void MainComponent::scanUpdateFiles()
{
    package::Package found;
    found.regions = regions;
    found.packageFlags = packageFlags;
    found.fileDateCode = fileDateCode;
    found.fileVersion = fileVersion;

    const int status = package::scanPackageFolder (getPackageFolder(), found);

    regions = found.regions;
    packageFlags = found.packageFlags;
    fileDateCode = found.fileDateCode;
    fileVersion = found.fileVersion;

    if (status != 0)
        updateStatus.setStatus (status);
}
