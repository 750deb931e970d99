/*
 * Keeps a rendering's frames in a temporary file that has no name. openRenderStore makes the file,
 * either as an O_TMPFILE in the folder or as a mkostemp file unlinked at once, and it sets SIGXFSZ
 * aside. appendFrames writes each block at the end that the frame count marks, and readFrames
 * reads any run of kept frames back by position. Both go through pread and pwrite at explicit
 * offsets, so no shared file position is ever moved.
 */
#include "RenderStore.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "AudioFormat.h"

namespace
{
// One frame is a float for each channel, so a stereo frame is 8 bytes.
constexpr std::int64_t frameBytes = audioChannels * static_cast<std::int64_t>(sizeof(float));

std::string temporaryFolder()
{
    const char* folder = std::getenv("TMPDIR");
    return folder && *folder ? folder : "/tmp";
}
}

std::string renderStoreFolder()
{
    // This must name the same folder that temporaryFolder picks: an unset TMPDIR and an empty
    // TMPDIR both mean /tmp.
    const char* folder = std::getenv("TMPDIR");
    return folder && *folder ? std::string("TMPDIR (") + folder + ")" : "the temporary folder /tmp";
}

RenderStore::~RenderStore()
{
    // A negative descriptor means the file was never made, so SIGXFSZ's action was never swapped
    // and there is nothing to restore.
    if (fd < 0)
        return;
    ::close(fd);
    ::sigaction(SIGXFSZ, &previousFileSizeAction, nullptr);
}

bool openRenderStore(RenderStore& store)
{
    const std::string folder = temporaryFolder();
    // O_TMPFILE makes a file with no name in the folder, which ends with its last descriptor; 0600
    // limits it to its owner.
    store.fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (store.fd < 0)
    {
        // A file system without unnamed files: a named one, removed at once.
        std::string name = folder + "/palimora-render-XXXXXX";
        store.fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (store.fd < 0)
            return false;
        ::unlink(name.c_str());
    }
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &store.previousFileSizeAction);
    return true;
}

namespace
{
bool writeAt(int fd, std::span<const float> frames, off_t at)
{
    const auto* bytes = reinterpret_cast<const char*>(frames.data());
    std::size_t left = frames.size_bytes();
    while (left > 0)
    {
        const ssize_t n = ::pwrite(fd, bytes, left, at);
        // A signal that arrives before anything is written gives EINTR, and the write is simply
        // tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            // A write that takes no bytes would loop forever, so it is reported as a full disk to
            // give the caller a reason.
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        bytes += n;
        at += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}
}

bool appendFrames(RenderStore& store, std::span<const float> frames)
{
    // The offset is the frames kept times the frame size: after 1024 stereo frames, the next block
    // starts at byte 8192.
    const bool written = writeAt(store.fd, frames, static_cast<off_t>(store.frames * frameBytes));
    // The count grows only after a full write, so a failed append is overwritten by the next one.
    if (written)
        store.frames += static_cast<std::int64_t>(frames.size() / audioChannels);
    return written;
}

bool readFrames(const RenderStore& store, std::int64_t start, std::span<float> frames)
{
    // The frames asked for must all have been appended: a start of 1000 with 100 frames reaches
    // frame 1100 and is refused when fewer are kept.
    if (start < 0 || start + static_cast<std::int64_t>(frames.size() / audioChannels) > store.frames)
        return false;
    auto* bytes = reinterpret_cast<char*>(frames.data());
    std::size_t left = frames.size_bytes();
    off_t at = static_cast<off_t>(start * frameBytes);
    while (left > 0)
    {
        const ssize_t n = ::pread(store.fd, bytes, left, at);
        if (n < 0 && errno == EINTR)
            continue;
        // A return of 0 means the end of the file came before the frames the count promised; this
        // is treated as failure rather than looping.
        if (n <= 0)
            return false;
        bytes += n;
        at += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}
