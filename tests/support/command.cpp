/*
 * Runs an external program with its standard streams redirected to temporary files and reads back
 * what it printed. CommandOutput turns a nonzero exit code into an exception, QpdfComplaints into
 * text.
 */
#include "support/command.h"

#include "support/temp_dir.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

TCommandResult RunCommand(const std::vector<std::string>& arguments, std::string_view input)
{
    // With files instead of pipes, a child that prints a lot cannot block while the parent waits
    // for it.
    const CTempDir dir;
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, dir.Write("in", input).c_str(), O_RDONLY, 0);
    // Writing an empty file first creates it, as O_WRONLY without O_CREAT opens only what exists.
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, dir.Write("out", "").c_str(), O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, dir.Write("err", "").c_str(), O_WRONLY, 0);

    // The pointers lead into the strings of `arguments`, and the list must end with a null
    // pointer.
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    pid_t child = 0;
    const int error = posix_spawnp(&child, argv[0], &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    int status = 0;
    if (error != 0 || waitpid(child, &status, 0) != child)
        throw std::runtime_error("cannot run " + arguments[0]);
    // A child ended by a signal gives 128 plus its number, so signal 9 becomes 137 and still
    // counts as failure.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), ReadFile(dir / "out"),
            ReadFile(dir / "err")};
}

std::string CommandOutput(const std::vector<std::string>& arguments, std::string_view input)
{
    const TCommandResult result = RunCommand(arguments, input);
    if (result.exitCode != 0)
        throw std::runtime_error(arguments[0] + " ended with " + std::to_string(result.exitCode) + ": " +
                                 result.errors);
    return result.output;
}

std::string QpdfComplaints(const std::string& path, const std::string& password)
{
    const TCommandResult result = RunCommand({"qpdf", "--check", "--password=" + password, path});
    return result.exitCode == 0 ? "" : result.output + result.errors;
}
