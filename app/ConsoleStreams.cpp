#include "ConsoleStreams.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

void openClosedStandardStreams()
{
    for (int fd = 0; fd <= 2; ++fd)
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF)
            ::open("/dev/null", O_RDWR); // takes the lowest free number: this one
}

std::FILE* consoleFor(const char* outputPath)
{
    struct stat output;
    struct stat standardOutput;
    if (outputPath != nullptr && ::stat(outputPath, &output) == 0 && ::fstat(STDOUT_FILENO, &standardOutput) == 0 &&
        output.st_dev == standardOutput.st_dev && output.st_ino == standardOutput.st_ino)
        return stderr;
    return stdout;
}
