#include "SaveInProgress.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// ".palimora-" and six characters: 16 bytes whatever the target's name.
constexpr char prefix[] = ".palimora-";
constexpr int randomLength = 6;
char temporaryName[sizeof prefix + randomLength];
int temporaryDirectory = -1;
volatile std::sig_atomic_t temporaryExists = 0;

// Signals that end a process by default and that come from outside it: a
// user, another process, the kernel's limits and timers. The faults are the
// process's own and are left alone; SIGXFSZ a save ignores.
bool endsTheProcess(int signal)
{
    switch (signal)
    {
    case SIGABRT: case SIGALRM: case SIGHUP: case SIGINT: case SIGPIPE: case SIGPOLL: case SIGPROF: case SIGPWR:
    case SIGQUIT: case SIGSTKFLT: case SIGTERM: case SIGUSR1: case SIGUSR2: case SIGVTALRM: case SIGXCPU:
        return true;
    default:
        return signal >= SIGRTMIN && signal <= SIGRTMAX;
    }
}

struct sigaction previousActions[NSIG];
struct sigaction previousFileSizeAction;
struct sigaction actionsBeforeBatch[NSIG];
bool flushingOnSignals = false;

// The file systems written to, each by a descriptor of a file on it; past
// the last slot, every file system is flushed.
struct WrittenSystem
{
    dev_t device;
    int fd;
    const char* path; // the first file saved there (owned)
};
constexpr int mostSystems = 64;
WrittenSystem writtenSystems[mostSystems];
volatile std::sig_atomic_t writtenCount = 0;
volatile std::sig_atomic_t beyondLastSlot = 0;

// Temporary files of a batch, written whole, waiting for one flush of their
// file systems before they take their names.
struct ParkedFile
{
    int directory; // a duplicate, owned
    int fd;        // the temporary file, open
    char temporary[sizeof temporaryName];
    char* name;    // in the directory (owned)
    char* path;    // as saved (owned)
    bool keepExisting;
};
constexpr int mostParked = 64;
ParkedFile parked[mostParked];
volatile std::sig_atomic_t parkedCount = 0;

void flushForEnd()
{
    for (int i = 0; i < writtenCount; ++i)
        ::syncfs(writtenSystems[i].fd);
    if (beyondLastSlot)
        ::sync();
}

// What was saved is kept: the parked files, their data now on the disk,
// take their names (a file that appeared meanwhile is replaced, as the later
// of two saves replaces the earlier), and the names are flushed too.
void settleForEnd()
{
    flushForEnd();
    for (int i = 0; i < parkedCount; ++i)
        ::renameat(parked[i].directory, parked[i].temporary, parked[i].directory, parked[i].name);
    if (parkedCount > 0)
        flushForEnd();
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
        unsigned long mix =
            static_cast<unsigned long>(now.tv_nsec) * 2654435761UL ^ static_cast<unsigned long>(::getpid());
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
    settleSavesForEnd();
    errno = savedErrno;
    // The action was reset to the default on entry and the signal is not
    // blocked (SA_NODEFER): raising it again ends the process by it.
    ::raise(signal);
}

// Every ending signal left at its default ends through removeAndEnd from
// now on; what each had before is kept in `before`, for restoreEndingSignals.
void cleanUpOnEndingSignals(struct sigaction (&before)[NSIG])
{
    struct sigaction cleanUp{};
    cleanUp.sa_handler = removeAndEnd;
    cleanUp.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigemptyset(&cleanUp.sa_mask);
    for (int s = 1; s < NSIG; ++s)
        if (endsTheProcess(s) && ::sigaction(s, nullptr, &before[s]) == 0 && before[s].sa_handler == SIG_DFL)
            ::sigaction(s, &cleanUp, nullptr);
}

void restoreEndingSignals(const struct sigaction (&before)[NSIG])
{
    for (int s = 1; s < NSIG; ++s)
        if (endsTheProcess(s) && before[s].sa_handler == SIG_DFL)
            ::sigaction(s, &before[s], nullptr);
}
}

void settleSavesForEnd()
{
    abandonTemporaryFile();
    settleForEnd();
}

SignalsHeld::SignalsHeld()
{
    sigset_t all;
    sigfillset(&all);
    for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS})
        sigdelset(&all, fault);
    ::sigprocmask(SIG_BLOCK, &all, &previous);
}

SignalsHeld::~SignalsHeld()
{
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
}

bool SignalsHeld::endingPending() const
{
    sigset_t waiting;
    ::sigpending(&waiting);
    for (int s = 1; s < NSIG; ++s)
    {
        struct sigaction action{};
        if (endsTheProcess(s) && sigismember(&waiting, s) == 1 && ::sigaction(s, nullptr, &action) == 0 &&
            action.sa_handler != SIG_IGN)
            return true;
    }
    return false;
}

int createTemporaryFile(int directory, mode_t mode)
{
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        pickName();
        // Held back while the file comes into being, so that the handler
        // never sees a name that is not (yet) ours.
        const SignalsHeld held;
        const int fd = ::openat(directory, temporaryName, O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode);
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
    const SignalsHeld held;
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
    cleanUpOnEndingSignals(previousActions);
}

SaveSignalGuard::~SaveSignalGuard()
{
    restoreEndingSignals(previousActions);
    ::sigaction(SIGXFSZ, &previousFileSizeAction, nullptr);
}

void noteWrittenSystem(int fd, const char* path)
{
    struct stat status;
    if (::fstat(fd, &status) != 0)
    {
        beyondLastSlot = 1;
        return;
    }
    for (int i = 0; i < writtenCount; ++i)
        if (writtenSystems[i].device == status.st_dev)
            return;
    const int kept = writtenCount < mostSystems ? ::fcntl(fd, F_DUPFD_CLOEXEC, 3) : -1;
    if (kept < 0)
    {
        beyondLastSlot = 1;
        return;
    }
    // Filled before it is counted: a signal handler may read the slots.
    writtenSystems[writtenCount] = {status.st_dev, kept, ::strdup(path)};
    writtenCount = writtenCount + 1;
}

bool flushWrittenSystems(const char*& where)
{
    bool flushed = true;
    int reason = 0;
    const SignalsHeld held;
    for (int i = 0; i < writtenCount; ++i)
    {
        // Every one is flushed; the first that fails is named (and its name
        // kept for the message).
        if (::syncfs(writtenSystems[i].fd) != 0 && flushed)
        {
            flushed = false;
            reason = errno;
            where = writtenSystems[i].path;
        }
        else
            std::free(const_cast<char*>(writtenSystems[i].path));
        ::close(writtenSystems[i].fd);
    }
    writtenCount = 0;
    if (beyondLastSlot)
        ::sync();
    beyondLastSlot = 0;
    errno = reason;
    return flushed;
}

void flushOnEndingSignals(bool on)
{
    if (on == flushingOnSignals)
        return;
    flushingOnSignals = on;
    if (on)
        cleanUpOnEndingSignals(actionsBeforeBatch);
    else
        restoreEndingSignals(actionsBeforeBatch);
}

bool parkTemporaryFile(int fd, const char* name, bool keepExisting, const char* path)
{
    if (parkedCount >= mostParked || !temporaryExists)
        return false;
    ParkedFile file{::fcntl(temporaryDirectory, F_DUPFD_CLOEXEC, 3), fd, {}, ::strdup(name), ::strdup(path),
                    keepExisting};
    if (file.directory < 0 || file.name == nullptr || file.path == nullptr)
    {
        if (file.directory >= 0)
            ::close(file.directory);
        std::free(file.name);
        std::free(file.path);
        return false;
    }
    std::memcpy(file.temporary, temporaryName, sizeof temporaryName);
    // Filled before it is counted, and counted before the temporary file is
    // no longer the current one: a signal handler sees it in one place.
    const SignalsHeld held;
    parked[parkedCount] = file;
    parkedCount = parkedCount + 1;
    temporaryExists = 0;
    return true;
}

int parkedFiles()
{
    return parkedCount;
}

void settleParkedFiles(const ParkedFailure& failed)
{
    // Held throughout: a signal's handler must not see a file half settled.
    const SignalsHeld held;
    const char* unflushed = nullptr;
    const bool flushed = flushWrittenSystems(unflushed);
    const int flushError = errno;
    for (int i = 0; i < parkedCount; ++i)
    {
        ParkedFile& file = parked[i];
        int renamed = -1;
        int reason = flushError;
        if (flushed)
        {
            renamed = ::renameat2(file.directory, file.temporary, file.directory, file.name,
                                  file.keepExisting ? RENAME_NOREPLACE : 0);
            // A file that appeared meanwhile is replaced, as the later of two
            // saves replaces the earlier; a file system without
            // RENAME_NOREPLACE renames as it can.
            if (renamed != 0 && (errno == EEXIST || errno == EINVAL))
                renamed = ::renameat(file.directory, file.temporary, file.directory, file.name);
            reason = errno;
        }
        if (renamed != 0)
        {
            failed(file.path, reason, file.fd, file.directory, file.name);
            ::unlinkat(file.directory, file.temporary, 0);
        }
        else
            noteWrittenSystem(file.fd, file.path); // the name, to be flushed next
        ::close(file.fd);
        ::close(file.directory);
        std::free(file.name);
        std::free(file.path);
    }
    parkedCount = 0;
}
