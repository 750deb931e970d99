#include "SaveInProgress.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <iterator>

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

namespace
{
// ".palimora-" and six characters: 16 bytes whatever the target's name.
constexpr char prefix[] = ".palimora-";
constexpr int randomLength = 6;
char temporaryName[sizeof prefix + randomLength];
int temporaryDirectory = -1;
volatile std::sig_atomic_t temporaryExists = 0;

// The set that sort and sponge trap, less SIGXFSZ, which a save ignores.
constexpr int terminatingSignals[] = {SIGALRM, SIGHUP, SIGINT, SIGPIPE, SIGPOLL,
                                      SIGPROF, SIGQUIT, SIGTERM, SIGVTALRM, SIGXCPU};
struct sigaction previousActions[std::size(terminatingSignals)];
struct sigaction previousFileSizeAction;

sigset_t terminatingSet()
{
    sigset_t set;
    sigemptyset(&set);
    for (int s : terminatingSignals)
        sigaddset(&set, s);
    return set;
}

void pickName()
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char noise[randomLength];
    if (::getrandom(noise, sizeof noise, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof noise))
    {
        // No entropy yet: the clock and the process id still differ between tries.
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        unsigned long mix = static_cast<unsigned long>(now.tv_nsec) * 2654435761UL ^ static_cast<unsigned long>(::getpid());
        for (unsigned char& n : noise)
            n = static_cast<unsigned char>(mix >>= 5);
    }
    for (std::size_t i = 0; i < sizeof prefix - 1; ++i)
        temporaryName[i] = prefix[i];
    for (int i = 0; i < randomLength; ++i)
        temporaryName[sizeof prefix - 1 + i] = letters[noise[i] % (sizeof letters - 1)];
    temporaryName[sizeof temporaryName - 1] = '\0';
}

void removeAndEnd(int signal)
{
    const int savedErrno = errno;
    abandonTemporaryFile();
    errno = savedErrno;
    // The action was reset to the default on entry and the signal is not
    // blocked (SA_NODEFER): raising it again ends the process by it.
    ::raise(signal);
}
}

TerminatingSignalsHeld::TerminatingSignalsHeld()
{
    const sigset_t set = terminatingSet();
    ::sigprocmask(SIG_BLOCK, &set, &previous);
}

TerminatingSignalsHeld::~TerminatingSignalsHeld()
{
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
}

bool TerminatingSignalsHeld::pending() const
{
    sigset_t waiting;
    ::sigpending(&waiting);
    for (int s : terminatingSignals)
        if (sigismember(&waiting, s) == 1)
            return true;
    return false;
}

int createTemporaryFile(int directory, mode_t mode)
{
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        pickName();
        // Held back while the file comes into being, so that the handler
        // never sees a name that is not (yet) ours.
        const TerminatingSignalsHeld held;
        const int fd = ::openat(directory, temporaryName, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode);
        if (fd >= 0)
        {
            temporaryDirectory = directory;
            temporaryExists = 1;
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

bool commitTemporaryFile(const char* name, bool keepExisting)
{
    const TerminatingSignalsHeld held;
    int renamed = ::renameat2(temporaryDirectory, temporaryName, temporaryDirectory, name,
                              keepExisting ? RENAME_NOREPLACE : 0);
    if (renamed != 0 && keepExisting && errno == EINVAL)
    {
        // A file system without RENAME_NOREPLACE: a hard link refuses to
        // replace an entry as well.
        renamed = ::linkat(temporaryDirectory, temporaryName, temporaryDirectory, name, 0);
        if (renamed == 0)
            ::unlinkat(temporaryDirectory, temporaryName, 0);
    }
    if (renamed != 0)
        return false;
    temporaryExists = 0;
    return true;
}

void abandonTemporaryFile()
{
    if (temporaryExists)
    {
        ::unlinkat(temporaryDirectory, temporaryName, 0);
        temporaryExists = 0;
    }
}

SaveSignalGuard::SaveSignalGuard()
{
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &previousFileSizeAction);

    struct sigaction cleanUp{};
    cleanUp.sa_handler = removeAndEnd;
    cleanUp.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigemptyset(&cleanUp.sa_mask);
    for (std::size_t i = 0; i < std::size(terminatingSignals); ++i)
    {
        ::sigaction(terminatingSignals[i], nullptr, &previousActions[i]);
        if (previousActions[i].sa_handler != SIG_IGN)
            ::sigaction(terminatingSignals[i], &cleanUp, nullptr);
    }
}

SaveSignalGuard::~SaveSignalGuard()
{
    for (std::size_t i = 0; i < std::size(terminatingSignals); ++i)
        ::sigaction(terminatingSignals[i], &previousActions[i], nullptr);
    ::sigaction(SIGXFSZ, &previousFileSizeAction, nullptr);
}
