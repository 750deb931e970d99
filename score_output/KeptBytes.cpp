#include "KeptBytes.h"

#include <cstring>

#include <sys/mman.h>

KeptBytes::KeptBytes(std::size_t limit)
{
    if (limit == 0)
        return;
    // Reserved without committing memory: pages are committed as they are
    // first written, so a short score takes only what it keeps.
    void* range = ::mmap(nullptr, limit, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (range == MAP_FAILED)
        return;
    ::madvise(range, limit, MADV_HUGEPAGE);  // a hint: without it, small pages
    base = static_cast<char*>(range);
    capacity = limit;
}

KeptBytes::~KeptBytes()
{
    if (base)
        ::munmap(base, capacity);
}

std::optional<std::string_view> KeptBytes::keep(std::string_view bytes)
{
    if (!base || bytes.size() > capacity - used)
        return std::nullopt;
    char* at = base + used;
    std::memcpy(at, bytes.data(), bytes.size());
    used += bytes.size();
    return std::string_view(at, bytes.size());
}
