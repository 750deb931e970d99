// Bytes a score writer keeps to copy later, up to a limit, in ranges of 2 MiB
// mapped as they fill (a copy longer than that in a range of its own). The
// ranges ask for huge pages: a long score keeps tens of MiB of copies, and
// taking them a 4 KiB page fault at a time cost about as much as writing them.
// Where no range can be mapped (under an address-space limit), a range comes
// from malloc, which the program makes find room or end the run.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

class KeptBytes
{
public:
    explicit KeptBytes(std::size_t maxBytes) : limit(maxBytes) {}
    ~KeptBytes();
    KeptBytes(const KeptBytes&) = delete;
    KeptBytes& operator=(const KeptBytes&) = delete;

    // A copy of `bytes`, valid as long as this store; none once the limit
    // would be passed. Throws std::bad_alloc where even malloc fails.
    std::optional<std::string_view> keep(std::string_view bytes);

    std::size_t size() const { return used; }

private:
    struct Range
    {
        char* base;
        std::size_t size;
        bool mapped;  // else from malloc
    };

    const std::size_t limit;
    std::size_t used = 0;
    std::vector<Range> ranges;
    char* next = nullptr;  // the free end of the last range
    std::size_t room = 0;
};
