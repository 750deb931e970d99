#include "BatchSaving.h"

#include <cerrno>
#include <functional>
#include <string_view>
#include <unordered_map>

#include "FileSaving.h"
#include "PathResolution.h"

namespace
{
struct IdentityHash
{
    std::size_t operator()(const FileIdentity& identity) const
    {
        const std::size_t mixed = std::hash<dev_t>()(identity.device) * 1000003u ^ std::hash<ino_t>()(identity.inode);
        return mixed ^ std::hash<std::string_view>()(identity.missingName);
    }
};

// Reasons that stay the same for every later piece: they come from the
// folder or the file system, which all pieces of a kind share, not from the
// piece. (A file in the way, such as a read-only one, is a piece's own.)
bool sharedByLaterPieces(int reason)
{
    switch (reason)
    {
    case ENOSPC: case EDQUOT: case EROFS: case ENOENT: case ENOTDIR: case EIO: case ENAMETOOLONG: case ELOOP:
        return true;
    default:
        return false;
    }
}
}

std::optional<std::pair<std::size_t, std::size_t>> firstSharedFile(const std::vector<const char*>& paths)
{
    std::unordered_map<FileIdentity, std::size_t, IdentityHash> seen;
    seen.reserve(paths.size());
    for (std::size_t index = 0; index < paths.size(); ++index)
    {
        FileIdentity identity = fileIdentity(paths[index]);
        if (!identity.known)
            continue;
        const auto [place, added] = seen.try_emplace(std::move(identity), index);
        if (!added)
            return std::pair{index, place->second};
    }
    return std::nullopt;
}

bool stopAfter(FailureRun& run, int kind, int reason)
{
    if (reason == 0 || !sharedByLaterPieces(reason))
    {
        run.length = 0;
        return false;
    }
    if (run.length > 0 && run.kind == kind && run.reason == reason)
        ++run.length;
    else
        run = {run.limit, kind, reason, 1};
    return run.length >= run.limit;
}

void nameWaitingFiles(FilesAwaitingNames& waiting, bool all,
                      const std::function<void(int kind, const std::string& path, int reason)>& failed)
{
    // A piece saves at most three files: past 48 waiting, the next one's
    // could not all wait among the 64.
    if (!all && filesAwaitingNames() < 48)
        return;
    nameSavedFiles([&](const char* path, int reason) {
        for (const auto& [saved, kind] : waiting.files)
            if (saved == path)
            {
                failed(kind, saved, reason);
                return;
            }
    });
    waiting.files.clear();
}
