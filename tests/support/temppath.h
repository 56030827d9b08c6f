#pragma once
// A path inside a temporary folder that belongs to this process alone, and that goes, with
// everything written into it, when the process ends. CTest runs every test case in a process of
// its own and several at once, so two cases of one file that wrote the same fixed name would read
// each other's bytes; and a test run must leave the system's temporary folder as it found it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace temppath {

class ProcessFolder {
  public:
    ProcessFolder() : m_path(::testing::TempDir() + "reposit_test_" + std::to_string(m_owner)) {
        std::error_code ignored;
        std::filesystem::create_directories(m_path, ignored);
    }
    // Only the process that made the folder removes it: a forked child leaves it to its parent.
    ~ProcessFolder() {
        if (::getpid() != m_owner) return;
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    ProcessFolder(const ProcessFolder&) = delete;
    ProcessFolder& operator=(const ProcessFolder&) = delete;
    const std::string& path() const { return m_path; }

  private:
    const pid_t m_owner = ::getpid();
    const std::string m_path;
};

// Made on first use, removed at exit.
inline const ProcessFolder& processFolder() {
    static const ProcessFolder folder;
    return folder;
}

}  // namespace temppath

inline std::string processTempPath(const std::string& name) {
    return temppath::processFolder().path() + "/" + name;
}
