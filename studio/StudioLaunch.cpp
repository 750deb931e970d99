/*
 * Looks for an executable palimora-studio in two places: first this program's own directory, then
 * PALIMORA_STUDIO_DIR taken relative to that directory. It replaces the process with the first one
 * found, passing this program's path, the address and, when quiet, -q.
 */
#include "StudioLaunch.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include <unistd.h>

int serveStudio(const char* address, bool quiet, std::FILE* console)
{
    std::error_code ignored;
    // A failed read is ignored and leaves `self` empty, so both places then become relative to the
    // working directory.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ignored);
    const std::filesystem::path places[] = {self.parent_path(),
                                            (self.parent_path() / PALIMORA_STUDIO_DIR).lexically_normal()};
    for (const std::filesystem::path& place : places)
    {
        const std::string studio = (place / "palimora-studio").string();
        if (::access(studio.c_str(), X_OK) != 0)
            continue;
        const std::string program = self.string();
        // When not quiet, the null in the fourth slot ends the list early.
        const char* arguments[] = {"palimora-studio", program.c_str(), address, quiet ? "-q" : nullptr, nullptr};
        // Buffered console output is flushed first; once execv succeeds, nothing still unwritten
        // in it would ever appear.
        std::fflush(nullptr);
        ::execv(studio.c_str(), const_cast<char* const*>(arguments));
        // execv returns only when it has failed, with errno set.
        std::fprintf(console, "Error: the studio %s cannot be started: %s!\n", studio.c_str(), std::strerror(errno));
        return 255;
    }
    std::fprintf(console, "Error: the studio palimora-studio is neither in %s nor in %s!\n", places[0].c_str(),
                 places[1].c_str());
    return 255;
}
