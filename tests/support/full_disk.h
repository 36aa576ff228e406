#pragma once

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/resource.h>

/// Refuses, as a full disk does, every write of this process past the size that the file has now and `room` more.
/// Bytes already in a file can still be written over, as on a real disk.
class CFullDisk {
public:
    CFullDisk(const std::string& path, uint64_t room) : m_handler(std::signal(SIGXFSZ, SIG_IGN))
    {
        getrlimit(RLIMIT_FSIZE, &m_was);
        const rlimit limit{std::filesystem::file_size(path) + room, m_was.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    CFullDisk(const CFullDisk&) = delete;
    CFullDisk& operator=(const CFullDisk&) = delete;
    ~CFullDisk() { Mend(); }

    void Mend()
    {
        setrlimit(RLIMIT_FSIZE, &m_was);
        std::signal(SIGXFSZ, m_handler);
    }

private:
    rlimit m_was{};
    void (*m_handler)(int);
};
