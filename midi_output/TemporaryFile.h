// The one temporary file a save may hold beside its target: created with a
// short name of fixed length (so that any target name fits the directory), and
// removed again when the save fails, is interrupted by a signal or runs out of
// memory. Only one exists at a time; its handle and name live in static
// storage so that a signal handler can remove it.
#pragma once

#include <sys/types.h>

// Creates a new file with a fresh name in the directory open as `directory`
// (O_CREAT | O_EXCL with `mode`, so the umask and a default ACL apply).
// Returns its descriptor, or -1 with errno set.
int createTemporaryFile(int directory, mode_t mode);

// Renames the temporary file to `name` in the same directory. With
// `keepExisting`, an entry that appeared at `name` meanwhile is not replaced.
bool commitTemporaryFile(const char* name, bool keepExisting);

// Removes the temporary file, if there is one. Safe inside a signal handler.
void abandonTemporaryFile();

// While one lives: SIGXFSZ is ignored, so writing past the file size limit
// fails with EFBIG instead of killing the process, and SIGINT, SIGTERM and
// SIGHUP remove the temporary file before ending the process by that signal.
struct SaveSignalGuard
{
    SaveSignalGuard();
    ~SaveSignalGuard();
    SaveSignalGuard(const SaveSignalGuard&) = delete;
    SaveSignalGuard& operator=(const SaveSignalGuard&) = delete;
};
