#pragma once

#include <sys/types.h>

#include <cstddef>

namespace ovistra {

// The system calls that make a durable replace or removal durable: the data written and synced
// before the rename, the folder synced after it or after the unlink. Their order is what a power
// cut tests, and no file on a running system shows it, so a test swaps in calls that record it.
struct DurableFileCalls {
    ssize_t (*write)(int fd, const void* data, std::size_t size);
    int (*fsync)(int fd);
    int (*rename)(const char* from, const char* to);
    int (*unlink)(const char* path);
};

// The calls every durable file operation makes; the real ones unless a test has swapped them.
// A test swaps them only while no durable operation runs, and puts them back.
DurableFileCalls& durableFileCalls();

}  // namespace ovistra
