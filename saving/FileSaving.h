// Saving a file at a path the user gave, so that the path holds either what
// was there or the whole new content, with the permissions the shell's `>`
// would give.
#pragma once

#include <functional>

#include "FileContent.h"
#include "PathResolution.h"

// Saves `content` at `path` (its bytes used as typed). Nothing there yet: a
// new file (mode 0666 under the umask and any default ACL). A regular file
// with one name: replaced atomically by a temporary file beside it that
// carries its owner, mode with set-id bits, ACL, extended attributes and file
// attribute flags; written in place when that cannot be (the metadata cannot
// be carried, the directory takes no new entry, or a mount over the name
// refuses the rename). Symbolic links anywhere in the path: followed as the
// kernel follows them, but never one in a shared sticky directory that
// neither the user nor the directory's owner owns (see PathResolution.h);
// the file a link at the last name leads to is written in place or created.
// A file with several names, or in an append-only directory: written in
// place. An in-place write leaves the old content whole until the new one is
// complete (see InPlaceWriting.h). A path naming this process's standard
// output, open for writing: written to descriptor 1 (appending where it
// appends, cut to length where it is a regular file). Several saves to one
// path at once all succeed, the last one's content staying. Returns false
// when the save failed, with the path left as it was (but for an empty file
// that a failed save created through a link or in an append-only directory,
// and see `savedButNotFlushed`).
bool saveFile(const char* path, const FileContent& content);

// After a saveFile that returned false: whether the new content stands at
// the path all the same, only the directory could not be flushed to disk, so
// that the new entry may not survive a crash.
bool savedButNotFlushed();

// Many files saved in a row: with `flushing` false, a save that would
// rename a temporary file into place writes it and leaves it waiting for
// nameSavedFiles, which flushes the data of all that wait at once before
// they take their names (a replacement still appears only whole, under its
// name, by a rename); no directory is flushed. The file systems written to
// are noted, flushed by flushSavedFiles, and also when a signal ends the
// process meanwhile, which then names the waiting files first (see
// flushOnEndingSignals). True again restores the flush of each save.
void flushEachSaveNow(bool flushing);

// How many saved files wait for their names; at most 64 can (a save past
// that flushes its file alone).
int filesAwaitingNames();

// Flushes the file systems written to, then gives each waiting file its
// name; one that cannot take it is reported through `failed` with its path
// as saved and the reason (the file then not saved; its old content, if
// any, stays).
void nameSavedFiles(const std::function<void(const char* path, int reason)>& failed);

// Flushes every file system written to while flushes were deferred (syncfs):
// the files saved there and their names. False (errno set) when one could
// not be, with `where` the path of the first file saved on it.
bool flushSavedFiles(const char*& where);
