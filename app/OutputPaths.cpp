#include "OutputPaths.h"

#include <algorithm>
#include <cerrno>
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

// Where the extension of the path's last part begins (its dot), or the
// path's end when it has none; a leading dot starts no extension.
std::size_t extensionAt(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    const std::size_t dot = path.rfind('.');
    return dot != std::string_view::npos && dot > nameStart ? dot : path.size();
}

// Whether `path` names a device, a pipe or a socket (or standard output
// open on one): data goes through it, and no file's content is lost.
bool namesAStream(const char* path)
{
    struct stat status;
    return ::stat(path, &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode);
}
}

std::vector<OutputPath> outputPaths(const CommandLine& line, int index)
{
    std::vector<OutputPath> outputs;
    for (const OutputKindRow& kind : outputKinds())
        if (const char* typed = line.path(kind.kind); typed != nullptr && kind.numbering == Numbering::eachPiece)
        {
            // One piece of --count 1 keeps its name.
            std::string name =
                index < 0 || line.count == 1 ? std::string(typed) : numberedPath(typed, index, line.count);
            outputs.push_back({&kind, name, standardOutputAsPath(name.c_str())});
        }
    return outputs;
}

std::vector<OutputPath> runOutputPaths(const CommandLine& line)
{
    std::vector<OutputPath> outputs;
    const char* midi = line.path(OutputKind::midi);
    if (line.count == 0 || midi == nullptr)
        return outputs;
    for (const OutputKindRow& kind : outputKinds())
        if (kind.numbering == Numbering::oncePerRun)
        {
            const std::string_view path = midi;
            const std::string name = joined(
                {path.substr(0, extensionAt(path)), ".", kind.extensions.substr(0, kind.extensions.find('|'))});
            outputs.push_back({&kind, name, name});
        }
    return outputs;
}

OutputNames outputNames(const std::vector<OutputPath>& outputs)
{
    OutputNames names;
    for (const OutputPath& output : outputs)
        names[static_cast<std::size_t>(output.kind->kind)] = output.typed;
    return names;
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
        if (output.typed.empty())
            return {joined({"Error: the ", output.kind->what, "'s name is empty!"}), ""};
        if (namesADirectory(output.save.c_str()))
            return {joined({"Error: cannot write ", output.typed, "!"}),
                    joined({"palimora: ", output.typed, ": ", std::strerror(EISDIR)})};
        // Only data that would go through standard output is refused: a closed
        // standard output stands open read-only on /dev/null, which a path may
        // still name.
        if (count > 0 && (output.typed == "-" || savesThroughStandardOutput(output.save.c_str())))
            return {joined({"Error: --count writes files, not standard output (", output.typed, ")!"}), ""};
        if (namesATerminal(output.save.c_str()))
            return {joined({"Error: the ", output.kind->what, " would go to a terminal (", output.typed,
                            "): give a file name or redirect it!"}),
                    ""};
    }
    for (std::size_t later = 1; later < outputs.size(); ++later)
        for (std::size_t earlier = 0; earlier < later; ++earlier)
            if (namesSameFile(outputs[later].save.c_str(), outputs[earlier].save.c_str()))
                return {joined({"Error: ", outputs[later].kind->option.empty() ? outputs[later].kind->what
                                                                               : outputs[later].kind->option,
                                " names the ", outputs[earlier].kind->what, " ", outputs[earlier].typed, "!"}),
                        ""};
    // After the more telling refusal of two outputs that are one file.
    for (const OutputPath& output : outputs)
        if (!output.kind->extensions.empty() && !hasExtensionOf(*output.kind, output.typed) &&
            !namesStandardOutput(output.save.c_str()) && !namesAStream(output.save.c_str()))
            return {joined({"Error: ", output.kind->option.empty() ? output.kind->what : output.kind->option,
                            " writes ", extensionList(*output.kind), " files, not ", output.typed, "!"}),
                    ""};
    return {};
}

Refusal missingFolderOf(const std::vector<OutputPath>& outputs)
{
    for (const OutputPath& output : outputs)
    {
        const std::size_t slash = output.save.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : output.save.substr(0, slash + 1);
        struct stat status;
        const int fault = ::stat(folder.c_str(), &status) != 0 ? errno : S_ISDIR(status.st_mode) ? 0 : ENOTDIR;
        if (fault != 0)
            return {joined({"Error: cannot write ", output.typed, "!"}),
                    joined({"palimora: ", output.typed, ": ", std::strerror(fault)})};
    }
    return {};
}

std::string numberedPath(std::string_view path, int index, int count)
{
    const std::string number = std::to_string(index + 1);
    const std::size_t width = std::to_string(count).size();
    const std::string suffix = joined({"-", std::string(width - std::min(width, number.size()), '0'), number});
    const std::size_t cut = extensionAt(path);
    return std::string(path.substr(0, cut)) + suffix + std::string(path.substr(cut));
}
