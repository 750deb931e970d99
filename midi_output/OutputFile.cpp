#include "OutputFile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

juce::MidiFile createOutputFile()
{
    juce::MidiFile file;
    file.setTicksPerQuarterNote(ticksPerQuarterNote);
    return file;
}

juce::MemoryBlock renderOutputFile(juce::MidiFile& file, juce::MidiMessageSequence& sequence)
{
    sequence.updateMatchedPairs();

    // The file's track takes the events over instead of copying them: a long
    // piece holds tens of millions of events.
    file.addTrack(juce::MidiMessageSequence());
    const_cast<juce::MidiMessageSequence*>(file.getTrack(file.getNumTracks() - 1))->swapWith(sequence);

    juce::MemoryBlock bytes;
    {
        juce::MemoryOutputStream stream(bytes, false);
        file.writeTo(stream);
    } // the stream trims the block to the bytes written when it closes
    return bytes;
}

namespace
{
bool writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0)
    {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// A device or a pipe is written where it stands: replacing it with a regular
// file would destroy it.
bool writeInPlace(const char* path, const juce::MemoryBlock& bytes)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = writeAll(fd, static_cast<const char*>(bytes.getData()), bytes.getSize());
    return (::close(fd) == 0) && written;
}

mode_t modeForNewFile()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

bool replaceRegularFile(const std::string& target, const struct stat* existing,
                        const juce::MemoryBlock& bytes)
{
    const auto slash = target.rfind('/');
    const std::string directory = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string temporary = directory + "." + name + ".XXXXXX";

    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return false;

    bool ok = ::fchmod(fd, existing != nullptr ? (existing->st_mode & 07777) : modeForNewFile()) == 0;
    // Keeping the owner only works for root; anyone else's replacement is theirs.
    if (existing != nullptr && ::fchown(fd, existing->st_uid, existing->st_gid) != 0 && errno != EPERM)
        ok = false;
    ok = ok && writeAll(fd, static_cast<const char*>(bytes.getData()), bytes.getSize());
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok)
        ::unlink(temporary.c_str());
    return ok;
}
}

bool writeOutputFile(const char* path, const juce::MemoryBlock& bytes)
{
    struct stat existing;
    if (::stat(path, &existing) != 0)
        return errno == ENOENT && replaceRegularFile(path, nullptr, bytes);
    if (!S_ISREG(existing.st_mode))
        return writeInPlace(path, bytes);

    // Through a symbolic link the file it names is replaced, not the link.
    char resolved[PATH_MAX];
    if (::realpath(path, resolved) == nullptr)
        return false;
    return replaceRegularFile(resolved, &existing, bytes);
}

bool saveOutputFile(juce::MidiFile& file, juce::MidiMessageSequence& sequence, const char* path)
{
    return writeOutputFile(path, renderOutputFile(file, sequence));
}
