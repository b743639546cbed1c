#pragma once

#include <sys/types.h>

#include <cstddef>

namespace ovistra {

// The read under the bounded reader. Whether it stays within its cap shows only in how much it
// asks of the file, which no file on disk reports, so a test swaps in a read that counts.
struct BoundedFileCalls {
    ssize_t (*read)(int fd, void* data, std::size_t size);
};

// The calls every bounded read makes; the real ones unless a test has swapped them. A test swaps
// them only while no bounded read runs, and puts them back.
BoundedFileCalls& boundedFileCalls();

}  // namespace ovistra
