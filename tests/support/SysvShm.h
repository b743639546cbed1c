#pragma once

#include <sys/types.h>

#include <cstddef>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace ovistra::test {

// One System V shared-memory segment as the kernel lists it in /proc/sysvipc/shm.
struct SysvSegment {
    int id = -1;
    unsigned mode = 0;  // the permission bits, with SHM_DEST (01000) once marked for removal
    std::size_t bytes = 0;
    pid_t creator = 0;  // the pid that made it (cpid)
    unsigned long attachments = 0;

    bool markedForRemoval() const { return (mode & 01000u) != 0; }
};

using SysvSegments = std::vector<SysvSegment>;

// The segments of this IPC namespace.
inline SysvSegments sysvSegments() {
    SysvSegments out;
    std::ifstream in("/proc/sysvipc/shm");
    std::string line;
    std::getline(in, line);  // the column names
    // key shmid perms size cpid lpid nattch ...; perms in octal.
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        long long key = 0;
        pid_t lastUser = 0;
        SysvSegment s;
        if (fields >> key >> s.id >> std::oct >> s.mode >> std::dec >> s.bytes >> s.creator >>
            lastUser >> s.attachments) {
            out.push_back(s);
        }
    }
    return out;
}

// The segments `pid` made that still exist. A creator in another pid namespace shows as 0.
inline SysvSegments sysvSegmentsOf(pid_t pid) {
    SysvSegments out;
    for (const auto& s : sysvSegments()) {
        if (s.creator == pid) {
            out.push_back(s);
        }
    }
    return out;
}

}  // namespace ovistra::test
