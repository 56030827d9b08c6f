#pragma once
// A path under the test temporary folder that belongs to this process alone. CTest runs every
// test case in a process of its own and several at once, so two cases of one file that wrote the
// same fixed name would read each other's bytes.

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

inline std::string processTempPath(const std::string& name) {
    return ::testing::TempDir() + std::to_string(::getpid()) + "_" + name;
}
