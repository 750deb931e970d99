// Runs the palimora program as a separate process, the way a user does.
#pragma once

#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

extern char** environ;

struct ProgramRun
{
    std::string output; // standard output and standard error together
    int status;         // exit status, 0 to 255
};

inline ProgramRun runPalimora(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv{const_cast<char*>(PALIMORA_PROGRAM)};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return {"pipe failed", -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);

    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, PALIMORA_PROGRAM, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (spawned != 0)
    {
        ::close(pipeEnds[0]);
        return {"spawn failed", -1};
    }

    ProgramRun run{{}, -1};
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        run.output.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeEnds[0]);
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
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
