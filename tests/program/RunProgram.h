// Runs the palimora program as a separate process, the way a user does.
#pragma once

#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

extern char** environ;

// What every run prints first, before any other console line.
inline const std::string banner = "Palimora Software - composes piano music from a learned performance.\n"
                                  "Generated MIDI files are not restricted by copyright.\n\n";

struct ProgramRun
{
    std::string output; // standard output, and standard error too unless kept apart
    std::string errors; // standard error when kept apart
    int status;         // exit status, 0 to 255, or -1 when the program did not exit
};

// Where a run starts and where its standard error goes.
struct RunSettings
{
    std::filesystem::path folder; // the working folder; the test's own when empty
    bool errorsApart = false;     // standard error into ProgramRun::errors
    // Standard output a terminal, whose lines (ending "\r\n") land in
    // ProgramRun::output; implies errorsApart.
    bool terminal = false;
    bool outputClosed = false; // standard output closed; implies errorsApart
    // Standard error a terminal, whose lines land in ProgramRun::errors;
    // implies errorsApart.
    bool errorsOnTerminal = false;
};

// A new terminal: its controlling side in fds[0], the program's in fds[1].
inline bool openTerminal(int fds[2])
{
    fds[0] = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (fds[0] < 0 || ::grantpt(fds[0]) != 0 || ::unlockpt(fds[0]) != 0)
        return false;
    fds[1] = ::open(::ptsname(fds[0]), O_RDWR | O_NOCTTY);
    return fds[1] >= 0;
}

// What is left to read on `fd`, which is then closed.
inline std::string readToEnd(int fd)
{
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
}

// Runs the program with `arguments` as a user does, and waits for it.
// Standard output is read to its end before standard error, which only ever
// holds a few console lines and so cannot fill its pipe meanwhile. A
// terminal is read once the program has ended: what reached it waits there.
inline ProgramRun runPalimora(const std::vector<std::string>& arguments, const RunSettings& settings = {})
{
    std::vector<char*> argv{const_cast<char*>(PALIMORA_PROGRAM)};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    const bool apart = settings.errorsApart || settings.terminal || settings.outputClosed || settings.errorsOnTerminal;
    int out[2], err[2] = {-1, -1};
    if (settings.errorsOnTerminal ? !openTerminal(err) : apart && ::pipe(err) != 0)
        return {"pipe failed", "", -1};
    if (settings.terminal)
    {
        if (!openTerminal(out))
            return {"no terminal", "", -1};
    }
    else if (::pipe(out) != 0)
        return {"pipe failed", "", -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!settings.folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, settings.folder.c_str());
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, apart ? err[1] : out[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    if (apart)
        posix_spawn_file_actions_addclose(&actions, err[0]);
    if (settings.outputClosed)
        posix_spawn_file_actions_addclose(&actions, 1);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, PALIMORA_PROGRAM, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (apart)
        ::close(err[1]);

    ProgramRun run{settings.terminal ? std::string() : readToEnd(out[0]),
                   apart && !settings.errorsOnTerminal ? readToEnd(err[0]) : std::string(), -1};
    if (spawned != 0)
        return {"spawn failed", "", -1};
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    if (settings.terminal) // a closed terminal with nothing left reads as an error, ending the read
    {
        ::fcntl(out[0], F_SETFL, O_NONBLOCK);
        run.output = readToEnd(out[0]);
    }
    if (settings.errorsOnTerminal)
    {
        ::fcntl(err[0], F_SETFL, O_NONBLOCK);
        run.errors = readToEnd(err[0]);
    }
    return run;
}

inline std::string fileContent(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A fresh folder under /tmp, removed with the object.
struct ScratchFolder
{
    ScratchFolder()
    {
        char pattern[] = "/tmp/palimora-run-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~ScratchFolder() { std::filesystem::remove_all(path); }
    std::filesystem::path operator/(const std::string& name) const { return path / name; }
    std::filesystem::path path;
};

// Calls check(path, match) for each file of the golden folder whose name
// matches `name`, and returns how many there were.
template <typename Check>
int forEachGoldenFile(const std::regex& name, const Check& check)
{
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(PALIMORA_GOLDEN_DIR))
    {
        std::smatch match;
        const std::string filename = entry.path().filename().string();
        if (std::regex_match(filename, match, name))
        {
            check(entry.path(), match);
            ++count;
        }
    }
    return count;
}
