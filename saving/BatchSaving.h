// What saving many files in one run needs beyond saving each: every name of
// the run compared with every other by what it names, before anything is
// written; and when to give up on the pieces still to come.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The first pair (later, earlier; indexes into `paths`) of paths that are, or
// would become once written, one file (see namesSameFile), or nothing. Paths
// that cannot be resolved are left out: saving to them fails anyway.
std::optional<std::pair<std::size_t, std::size_t>> firstSharedFile(const std::vector<const char*>& paths);

// Follows the failed saves of a batch, one piece after another: a failure
// that no later piece can escape (its directory missing or not writable, its
// file system full or read-only), met by the same kind of file for the same
// reason on `limit` pieces in a row, ends the batch.
struct FailureRun
{
    int limit = 3;
    int kind = -1; // the output (0: the MIDI file) that failed last
    int reason = 0;
    int length = 0;
};

// Counts the outcome of piece's output `kind` (`reason`: 0 when saved, else
// its errno); true when the batch should stop.
bool stopAfter(FailureRun& run, int kind, int reason);

// The files of a batch saved since their names were last given (see
// nameSavedFiles in FileSaving.h): each path as saved and the kind of
// output it is (0: the MIDI file).
struct FilesAwaitingNames
{
    std::vector<std::pair<std::string, int>> files;
};

// Gives the waiting files their names, all of them with `all`, else only
// once so many wait that the next piece might find no room to wait; each
// that cannot take its name is told to `failed` (kind, path, reason).
void nameWaitingFiles(FilesAwaitingNames& waiting, bool all,
                      const std::function<void(int kind, const std::string& path, int reason)>& failed);
