#include "platform/memory/zero_page_array.h"

#include <new>
#include <sys/mman.h>

namespace nivlor {

void* MapZeroPages(std::size_t nBytes) {
    void* pPages =
        mmap(nullptr, nBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pPages == MAP_FAILED)
        throw std::bad_alloc();
    // With huge pages "always" the first write into an aligned 2 MiB stretch
    // would back all of it; advice only, so its failure changes nothing.
    madvise(pPages, nBytes, MADV_NOHUGEPAGE);
    return pPages;
}

void UnmapZeroPages(void* pPages, std::size_t nBytes) {
    munmap(pPages, nBytes);
}

} // namespace nivlor
