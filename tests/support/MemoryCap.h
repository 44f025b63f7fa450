#pragma once
// For a forked child that must show a reader keeps within its memory: caps the process's address
// space at what it uses now plus extraBytes.

#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <fstream>

/// False when the cap cannot be set. Call in the child only: the cap is for life.
inline bool CapAddressSpace(size_t extraBytes)
{
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t cap = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + extraBytes;
    const rlimit limit{cap, cap};
    return setrlimit(RLIMIT_AS, &limit) == 0;
}
