// Linux: the programs' libraries are found through their RUNPATH ($ORIGIN)
// and the system's folders; there is no per-folder search to confine.
#include "DllSearch.h"

void confineDllSearchToSystem32()
{
}
