// What a save in progress must undo or finish when the process is told to
// end: the one temporary file a save may hold beside its target, created with
// a short name of fixed length (so that any target name fits the directory)
// and removed when the save fails, is interrupted by a signal or runs out of
// memory; and an in-place write, which such a signal waits for. Only one
// temporary file exists at a time; its handle and name live in static storage
// so that a signal handler can remove it.
#pragma once

#include <csignal>
#include <functional>

#include <sys/types.h>

// Creates a new file with a fresh name in the directory open as `directory`
// (O_CREAT | O_EXCL with `mode`, so the umask and a default ACL apply), open
// for reading and writing.
// Returns its descriptor, or -1 with errno set.
int createTemporaryFile(int directory, mode_t mode);

// Renames the temporary file to `name` in the same directory. With
// `keepExisting`, an entry that appeared at `name` meanwhile is not replaced
// (false with errno EEXIST).
bool commitTemporaryFile(const char* name, bool keepExisting);

// Removes the temporary file, if there is one. Safe inside a signal handler.
void abandonTemporaryFile();

// For a run that must end at once (out of memory, an ending signal): removes
// the temporary file of the save under way and keeps what was saved before
// it, the parked files of a batch taking their names after one flush.
// Allocates nothing; safe inside a signal handler.
void settleSavesForEnd();

// While one lives: SIGXFSZ is ignored, so that writing past the file size
// limit fails with EFBIG instead of killing the process, and every signal
// that ends a process by default and can come from outside it (ABRT, ALRM,
// HUP, INT, PIPE, POLL, PROF, PWR, QUIT, STKFLT, TERM, USR1, USR2, VTALRM,
// XCPU and the real-time ones) removes the temporary file before ending the
// process by that signal. A signal the caller ignores (as under nohup) stays
// ignored. The faults (SEGV, BUS, FPE, ILL, TRAP, SYS) are left to the
// system and its tools.
struct SaveSignalGuard
{
    SaveSignalGuard();
    ~SaveSignalGuard();
    SaveSignalGuard(const SaveSignalGuard&) = delete;
    SaveSignalGuard& operator=(const SaveSignalGuard&) = delete;
};

// File systems a batch of saves wrote to without flushing them: each is
// flushed (syncfs) before a signal that ends the process ends it, while
// flushing on such signals is on, and by flushWrittenSystems. Keeps a
// descriptor of the first file written on each, a duplicate of `fd`.
void noteWrittenSystem(int fd, const char* path);

// Flushes every file system noted, then forgets them; false (errno set) when
// one could not be flushed, with `where` the path of the first file saved
// on it (as noted by `path`).
bool flushWrittenSystems(const char*& where);

// From on until off: every signal that ends a process by default and comes
// from outside it (those of SaveSignalGuard, when not ignored) removes the
// temporary file and flushes the file systems noted before it ends the
// process by that signal, also between saves.
void flushOnEndingSignals(bool on);

// A batch's temporary file, written whole but not flushed, set aside with the
// name it is to take in its directory (the one the temporary file was made
// in), so that many files' data reach the disk in one flush before any of
// them takes its name. Takes over `fd` and the temporary file; false when no
// more can be parked (settle them first) or the name cannot be kept.
bool parkTemporaryFile(int fd, const char* name, bool keepExisting, const char* path);

// How many files are parked.
int parkedFiles();

// A parked file that could not take its name: its path as saved, the reason,
// the temporary file (open) and its directory and name there, which the
// handler may still save otherwise; the temporary file then goes.
using ParkedFailure = std::function<void(const char* path, int reason, int fd, int directory, const char* name)>;

// Flushes every file system written to (see flushWrittenSystems), then
// renames each parked file to its name: a file that appeared there meanwhile
// is replaced, as the later of two saves replaces the earlier. When the flush
// fails, no file takes its name. A signal that ends the process meanwhile, or
// while files are parked, gives them their names once flushed.
void settleParkedFiles(const ParkedFailure& failed);

// While one lives every signal that can be held back is (all but KILL, STOP
// and the faults), so that nothing ends or stops the process half way; one
// that arrived meanwhile takes effect when it goes.
struct SignalsHeld
{
    SignalsHeld();
    ~SignalsHeld();
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;
    // Whether a signal that will end the process is waiting.
    bool endingPending() const;
    sigset_t previous;
};
