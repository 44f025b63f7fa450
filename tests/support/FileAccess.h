#pragma once
// Permission checks for tests that run as root, who reads every folder whatever its mode.

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <stdexcept>

/// While it lives, the calling thread passes file permission checks only as its owner does: the
/// privileges that let root read and enter any folder are off (capabilities are per thread, so
/// other threads keep theirs). For a user without those privileges it changes nothing.
class WithoutFileAccessPrivilege {
public:
    WithoutFileAccessPrivilege()
    {
        if (::syscall(SYS_capget, &m_header, m_saved) != 0) throw std::runtime_error("capget failed");
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        if (::syscall(SYS_capset, &m_header, reduced) != 0) throw std::runtime_error("capset failed");
    }
    ~WithoutFileAccessPrivilege() { ::syscall(SYS_capset, &m_header, m_saved); }
    WithoutFileAccessPrivilege(const WithoutFileAccessPrivilege&) = delete;
    WithoutFileAccessPrivilege& operator=(const WithoutFileAccessPrivilege&) = delete;

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
};
