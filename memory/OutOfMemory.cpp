#include "OutOfMemory.h"

#include <atomic>
#include <cerrno>

#include <unistd.h>

#include "SaveInProgress.h"

namespace
{
std::FILE* memoryConsole = stdout;
std::atomic<bool> ending = false;

void writeAll(int descriptor, const char* text, std::size_t size) noexcept
{
    while (size > 0)
    {
        const ssize_t written = ::write(descriptor, text, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return; // nowhere left to say it
        text += written;
        size -= static_cast<std::size_t>(written);
    }
}
}

void reportOutOfMemoryOn(std::FILE* console)
{
    memoryConsole = console;
}

void endForLackOfMemory() noexcept
{
    if (ending.exchange(true))
        for (;;)
            ::pause(); // another thread is ending the process
    settleSavesForEnd(); // the pieces a batch saved before stay, named
    // Lines already printed stay before the message. Flushing writes out a
    // buffer the stream has and never makes one; unlocked, because the
    // failed allocation may have come from inside this stream's own call.
    ::fflush_unlocked(memoryConsole);
    static constexpr char message[] = "Error: not enough memory!\n";
    writeAll(::fileno(memoryConsole), message, sizeof message - 1);
    // Without destructors or exit handlers: the heap may be in any state.
    ::_exit(255);
}
