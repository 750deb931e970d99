// A library planted where no program should look for its modules: loading it
// runs its constructor, which leaves a mark at PALIMORA_PLANTED_MARK.
#include <cstdio>
#include <cstdlib>

__attribute__((constructor)) static void leaveMark()
{
    if (const char* mark = std::getenv("PALIMORA_PLANTED_MARK"))
        if (std::FILE* file = std::fopen(mark, "w"))
            std::fclose(file);
}
