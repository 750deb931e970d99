#include "OutputPaths.h"

#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FileSaving.h"

namespace
{
// Whether `path` is a terminal: standard output when it names that, or a
// character device that is one. The device is opened without becoming the
// controlling terminal, and without waiting for a line that is not ready.
bool namesATerminal(const char* path)
{
    if (namesStandardOutput(path))
        return ::isatty(STDOUT_FILENO) == 1;
    struct stat status;
    if (::stat(path, &status) != 0 || !S_ISCHR(status.st_mode))
        return false;
    const int fd = ::open(path, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    const bool terminal = fd >= 0 && ::isatty(fd) == 1;
    if (fd >= 0)
        ::close(fd);
    return terminal;
}
}

std::vector<OutputPath> outputPaths(const CommandLine& line, int index)
{
    auto named = [&](const char* typed) {
        return index < 0 ? std::string(typed) : numberedPath(typed, index, line.count);
    };
    std::vector<OutputPath> outputs;
    if (line.outputPath != nullptr)
        outputs.push_back({nullptr, "MIDI file", named(line.outputPath), ""});
    if (line.scorePath != nullptr)
        outputs.push_back({"--score", "score", named(line.scorePath), ""});
    if (line.audioPath != nullptr)
        outputs.push_back({"--audio", "audio file", named(line.audioPath), ""});
    for (OutputPath& output : outputs)
        output.save = standardOutputAsPath(output.typed.c_str());
    return outputs;
}

bool anyOnStandardOutput(const std::vector<OutputPath>& outputs)
{
    for (const OutputPath& output : outputs)
        if (namesStandardOutput(output.save.c_str()))
            return true;
    return false;
}

Refusal refusalOf(const std::vector<OutputPath>& outputs, int count)
{
    for (const OutputPath& output : outputs)
    {
        if (namesADirectory(output.save.c_str()))
            return {joined({"Error: cannot write ", output.typed, "!"}),
                    joined({"palimora: ", output.typed, ": ", std::strerror(EISDIR)})};
        // Only data that would go through standard output is refused: a closed
        // standard output stands open read-only on /dev/null, which a path may
        // still name.
        if (count > 1 && (output.typed == "-" || savesThroughStandardOutput(output.save.c_str())))
            return {joined({"Error: --count writes files, not standard output (", output.typed, ")!"}), ""};
        if (namesATerminal(output.save.c_str()))
            return {joined({"Error: the ", output.what, " would go to a terminal (", output.typed,
                            "): give a file name or redirect it!"}),
                    ""};
    }
    for (std::size_t later = 1; later < outputs.size(); ++later)
        for (std::size_t earlier = 0; earlier < later; ++earlier)
            if (namesSameFile(outputs[later].save.c_str(), outputs[earlier].save.c_str()))
                return {joined({"Error: ", outputs[later].option, " names the ", outputs[earlier].what, " ",
                                outputs[earlier].typed, "!"}),
                        ""};
    return {};
}

std::string numberedPath(std::string_view path, int index, int count)
{
    const std::string number = std::to_string(index + 1);
    const std::size_t width = std::to_string(count).size();
    const std::string suffix = joined({"-", std::string(width - std::min(width, number.size()), '0'), number});
    const std::size_t slash = path.rfind('/');
    const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    const std::size_t dot = path.rfind('.');
    const std::size_t cut = dot != std::string_view::npos && dot > nameStart ? dot : path.size();
    return std::string(path.substr(0, cut)) + suffix + std::string(path.substr(cut));
}
