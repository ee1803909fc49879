// The Linux DeviceChangeWatch over a folder of device nodes: /dev for the
// library, a folder of their own for tests.
#pragma once

#include "RealHidBackend.h"

#include <string>

/** Wakes when a node whose name starts "hidraw" in folder is made, removed,
    renamed or has its attributes (access rights) changed. */
std::unique_ptr<DeviceChangeWatch> makeDevNodeWatch (const std::string& folder);
