#include "KeptBytes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include <sys/mman.h>

namespace
{
constexpr std::size_t rangeBytes = std::size_t(2) << 20;  // one huge page
}

KeptBytes::~KeptBytes()
{
    for (const Range& r : ranges)
        if (r.mapped)
            ::munmap(r.base, r.size);
        else
            std::free(r.base);
}

std::optional<std::string_view> KeptBytes::keep(std::string_view bytes)
{
    if (bytes.size() > limit - used)
        return std::nullopt;
    if (bytes.empty())
        return std::string_view();
    if (bytes.size() > room)
    {
        // A range of address space whose pages are committed as they are
        // first written; the kernel places one of 2 MiB on a huge page's
        // boundary.
        const std::size_t size = std::max(rangeBytes, bytes.size());
        if (ranges.size() == ranges.capacity())
            ranges.reserve(2 * ranges.size() + 8);  // before there is a range to lose
        void* range = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        const bool mapped = range != MAP_FAILED;
        if (mapped)
            ::madvise(range, size, MADV_HUGEPAGE);  // a hint: without it, small pages
        else if (!(range = std::malloc(size)))
            throw std::bad_alloc();
        ranges.push_back({static_cast<char*>(range), size, mapped});
        next = static_cast<char*>(range);
        room = size;
    }
    char* at = next;
    std::memcpy(at, bytes.data(), bytes.size());
    next += bytes.size();
    room -= bytes.size();
    used += bytes.size();
    return std::string_view(at, bytes.size());
}
