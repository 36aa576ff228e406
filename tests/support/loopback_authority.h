#pragma once

#include "support/temp_dir.h"

#include <cstdio>
#include <memory>

/// tests/api/platform/timestamp_authority.py on the loopback interface, for the life of the object. It answers
/// time-stamp queries at /stamp with `openssl ts -reply`, signed by the self-made certificate Folder() / "cert.pem",
/// and serves the files of Folder() / "served".
class CLoopbackAuthority {
public:
    CLoopbackAuthority();

    const CTempDir& Folder() const { return m_folder; }
    /// "http://127.0.0.1:PORT" and the path.
    std::string Url(std::string_view path) const;

private:
    CTempDir m_folder;
    std::unique_ptr<FILE, int (*)(FILE*)> m_process;
};
