// Reading the identity list from a file, honoured only when the file and its
// folder belong to the given owner (root for the installed list) and nobody
// else may write them. Apart from IdentityList.h so that tests can give a
// folder and an owner of their own; the library itself only ever reads the
// compiled-in path as root's.
#pragma once

#include "IdentityList.h"

#include <string>
#include <sys/stat.h>
#include <sys/types.h>

/** Empty when the entry may be trusted as the list's file (or, with
    isFolder, its folder); else why not. */
std::string identityListEntryProblem (const struct stat& entry, uid_t owner, bool isFolder);

/** The list in the file at path. A missing file is an empty list without a
    note; an untrusted one an empty list with a note saying why. */
IdentityList readIdentityFile (const std::string& path, uid_t owner);
