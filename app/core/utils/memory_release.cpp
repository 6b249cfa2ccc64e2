#include "core/utils/memory_release.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace velmorant {

void releaseFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

void spreadFreeingCost()
{
#if defined(__GLIBC__)
    mallopt(M_MXFAST, 0);
#endif
}

} // namespace velmorant
