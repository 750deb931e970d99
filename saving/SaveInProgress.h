// What a save in progress must undo or finish when the process is told to
// end: the one temporary file a save may hold beside its target, created with
// a short name of fixed length (so that any target name fits the directory)
// and removed when the save fails, is interrupted by a signal or runs out of
// memory; and an in-place write, which such a signal waits for. Only one
// temporary file exists at a time; its handle and name live in static storage
// so that a signal handler can remove it.
#pragma once

#include <csignal>

#include <sys/types.h>

// Creates a new file with a fresh name in the directory open as `directory`
// (O_CREAT | O_EXCL with `mode`, so the umask and a default ACL apply).
// Returns its descriptor, or -1 with errno set.
int createTemporaryFile(int directory, mode_t mode);

// Renames the temporary file to `name` in the same directory. With
// `keepExisting`, an entry that appeared at `name` meanwhile is not replaced
// (false with errno EEXIST).
bool commitTemporaryFile(const char* name, bool keepExisting);

// Removes the temporary file, if there is one. Safe inside a signal handler.
void abandonTemporaryFile();

// While one lives: SIGXFSZ is ignored, so that writing past the file size
// limit fails with EFBIG instead of killing the process, and the terminating
// signals a user or the system sends (ALRM, HUP, INT, PIPE, POLL, PROF, QUIT,
// TERM, VTALRM, XCPU) remove the temporary file before ending the process by
// that signal. A signal the caller ignores (as under nohup) stays ignored.
struct SaveSignalGuard
{
    SaveSignalGuard();
    ~SaveSignalGuard();
    SaveSignalGuard(const SaveSignalGuard&) = delete;
    SaveSignalGuard& operator=(const SaveSignalGuard&) = delete;
};

// While one lives the terminating signals above are held back, so that
// nothing ends the process half way; one that arrived meanwhile takes effect
// when it goes.
struct TerminatingSignalsHeld
{
    TerminatingSignalsHeld();
    ~TerminatingSignalsHeld();
    TerminatingSignalsHeld(const TerminatingSignalsHeld&) = delete;
    TerminatingSignalsHeld& operator=(const TerminatingSignalsHeld&) = delete;
    // Whether one of them is waiting.
    bool pending() const;
    sigset_t previous;
};
