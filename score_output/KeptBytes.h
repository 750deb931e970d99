// Bytes a score writer keeps to copy later, up to a limit, in one range of
// address space reserved at the start and filled in order. The range asks
// for huge pages: a long score keeps tens of MiB of copies, and taking them
// a 4 KiB page fault at a time cost about as much as writing them.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

class KeptBytes
{
public:
    explicit KeptBytes(std::size_t limit);
    ~KeptBytes();
    KeptBytes(const KeptBytes&) = delete;
    KeptBytes& operator=(const KeptBytes&) = delete;

    // A copy of `bytes`, valid as long as this store; none once the limit
    // would be passed (or no range could be reserved).
    std::optional<std::string_view> keep(std::string_view bytes);

    std::size_t size() const { return used; }

private:
    char* base = nullptr;
    std::size_t capacity = 0;
    std::size_t used = 0;
};
