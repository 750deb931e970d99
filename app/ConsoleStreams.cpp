/*
 * Remembers the console chosen by checkConsoleAtExit in a file-scope pointer that the registered
 * exit handler flushes and checks. openClosedStandardStreams must run before any file is opened,
 * so that /dev/null takes descriptors 0 to 2.
 */
#include "ConsoleStreams.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>


namespace
{
std::FILE* checkedConsole = nullptr;

void endIfConsoleFailed()
{
    const bool failed = std::fflush(checkedConsole) != 0 || std::ferror(checkedConsole) != 0;
    if (!failed)
        return;
    // errno is saved before fprintf, which may change it.
    const int reason = errno;
    if (checkedConsole == stdout)
        std::fprintf(stderr, "Error: cannot write standard output: %s!\n", std::strerror(reason));
    std::fflush(stderr);
    ::_exit(255);
}
}

void openClosedStandardStreams()
{
    for (int fd = 0; fd <= 2; ++fd)
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF)
            ::open("/dev/null", fd == STDOUT_FILENO ? O_RDONLY : O_RDWR); // takes the lowest free number: this one
}

std::FILE* consoleFor(bool dataOnStandardOutput)
{
    return dataOnStandardOutput ? stderr : stdout;
}

void checkConsoleAtExit(std::FILE* console)
{
    checkedConsole = console;
    std::atexit(endIfConsoleFailed);
}
