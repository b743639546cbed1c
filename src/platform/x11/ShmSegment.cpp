#include "platform/x11/ShmSegment.h"

#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/x11/XcbReply.h"

namespace ovistra::platform::x11 {

bool ShmAttachments::takesDescriptors() {
    std::lock_guard lock(mutex_);
    if (!connection_ || xcb_connection_has_error(connection_) != 0) {
        return false;
    }
    if (!takesDescriptors_) {
        // A descriptor crosses only a local socket: sent over TCP, xcb would close the
        // connection itself.
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        const bool local = getsockname(xcb_get_file_descriptor(connection_),
                                       reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
                           address.ss_family == AF_UNIX;
        Reply<xcb_shm_query_version_reply_t> version(
            xcb_shm_query_version_reply(connection_, xcb_shm_query_version(connection_), nullptr));
        takesDescriptors_ = local && version &&
                            (version->major_version > 1 ||
                             (version->major_version == 1 && version->minor_version >= 2));
    }
    return *takesDescriptors_;
}

bool ShmAttachments::attachDescriptor(int fd, xcb_shm_seg_t* seg) {
    std::lock_guard lock(mutex_);
    if (!connection_ || xcb_connection_has_error(connection_) != 0) {
        ::close(fd);
        return false;
    }
    *seg = xcb_generate_id(connection_);
    Reply<xcb_generic_error_t> failed(
        xcb_request_check(connection_, xcb_shm_attach_fd_checked(connection_, *seg, fd, 0)));
    return !failed;
}

bool ShmAttachments::attach(int shmid, xcb_shm_seg_t* seg) {
    std::lock_guard lock(mutex_);
    if (!connection_ || xcb_connection_has_error(connection_) != 0) {
        return false;
    }
    *seg = xcb_generate_id(connection_);
    Reply<xcb_generic_error_t> failed(xcb_request_check(
        connection_,
        xcb_shm_attach_checked(connection_, *seg, static_cast<std::uint32_t>(shmid), 0)));
    return !failed;
}

void ShmAttachments::detach(xcb_shm_seg_t seg) {
    std::lock_guard lock(mutex_);
    if (connection_ && xcb_connection_has_error(connection_) == 0) {
        xcb_shm_detach(connection_, seg);
        xcb_flush(connection_);
    }
}

void ShmAttachments::close() {
    std::lock_guard lock(mutex_);
    connection_ = nullptr;
}

ShmSegment::~ShmSegment() {
    release();
}

bool ShmSegment::create(std::shared_ptr<ShmAttachments> attachments, std::size_t bytes,
                        std::string* error) {
    release();
    const bool made = attachments->takesDescriptors()
                          ? createFromDescriptor(*attachments, bytes, error)
                          : createSystemV(*attachments, bytes, error);
    if (made) {
        attachments_ = std::move(attachments);
        size_ = bytes;
    }
    return made;
}

bool ShmSegment::createFromDescriptor(ShmAttachments& attachments, std::size_t bytes,
                                      std::string* error) {
    // Nothing here outlives the process at any moment: the memory file has no name, and it goes
    // with the last descriptor or mapping, ours and the server's alike.
    const int fd = memfd_create("ovistra-shared-picture", MFD_CLOEXEC);
    if (fd < 0) {
        // A kernel without memory files (before 3.17), or no descriptor left: the segment of
        // old may still be had.
        return createSystemV(attachments, bytes, error);
    }
    void* mapped = MAP_FAILED;
    if (ftruncate(fd, static_cast<off_t>(bytes)) == 0) {
        mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    }
    if (mapped == MAP_FAILED) {
        ::close(fd);
        *error = "shared memory unavailable";
        return false;
    }
    xcb_shm_seg_t seg = 0;
    if (!attachments.attachDescriptor(fd, &seg)) {
        munmap(mapped, bytes);
        *error = "the X server cannot attach shared memory";
        return false;
    }
    seg_ = seg;
    data_ = static_cast<std::uint8_t*>(mapped);
    mappedFile_ = true;
    return true;
}

bool ShmSegment::createSystemV(ShmAttachments& attachments, std::size_t bytes, std::string* error) {
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) {
        *error = "shared memory unavailable";
        return false;
    }
    void* mapped = shmat(id, nullptr, 0);
    // NOLINTNEXTLINE(performance-no-int-to-ptr): shmat reports a failure as (void*)-1.
    if (mapped == reinterpret_cast<void*>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        *error = "shared memory unavailable";
        return false;
    }
    // Marked for removal before the server is asked to attach it: the segment goes with its last
    // attachment. Linux lets the server attach a segment marked for removal while this process
    // still has it attached. A process that dies between shmget and here (a kill, a crash, or a
    // quit's exit while this thread waits for a processor) still leaves the segment until the
    // machine reboots: that is why a server that takes descriptors never gets one of these.
    shmctl(id, IPC_RMID, nullptr);
    xcb_shm_seg_t seg = 0;
    if (!attachments.attach(id, &seg)) {
        shmdt(mapped);
        *error = "the X server cannot attach shared memory";
        return false;
    }
    seg_ = seg;
    data_ = static_cast<std::uint8_t*>(mapped);
    mappedFile_ = false;
    return true;
}

void ShmSegment::release() {
    if (!data_) {
        return;
    }
    attachments_->detach(seg_);
    attachments_.reset();
    if (mappedFile_) {
        munmap(data_, size_);
    } else {
        shmdt(data_);
    }
    data_ = nullptr;
    size_ = 0;
}

}  // namespace ovistra::platform::x11
