/*
 * Runs the script as a child process and reads its port from a file in the shared folder.
 */
#include "support/loopback_authority.h"

#include "support/test_environment.h"

#include <cstdlib>

CLoopbackAuthority::CLoopbackAuthority()
    : m_process(popen(("/usr/bin/python3 '" + SourcePath("tests/api/platform/timestamp_authority.py") + "' " +
                       m_folder.Path())
                          .c_str(),
                      "w"),
                pclose)
{
    // Url reads this file, so the constructor waits for it, through at most 3000 sleeps.
    for (int waited = 0; !FileExists(m_folder / "port") && waited < 3000; ++waited)
        TestEnvironment().Sleep(10);
    // Keeps clients that honour no_proxy from sending loopback requests through a proxy.
    setenv("no_proxy", "127.0.0.1", true);
}

std::string CLoopbackAuthority::Url(std::string_view path) const
{
    return "http://127.0.0.1:" + ReadFile(m_folder / "port") + std::string(path);
}
