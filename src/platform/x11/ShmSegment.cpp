#include "platform/x11/ShmSegment.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include "platform/x11/XcbReply.h"

namespace ovistra::platform::x11 {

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
    // attachment, so a process killed while it waits on the server's answer (SIGKILL, a crash, the
    // OOM killer) leaves nothing behind. Marked only after the answer, such a process left the
    // segment (8 MB for a 1920x1080 capture) until the machine rebooted; now only a death in the
    // few system calls since shmget can. Linux lets the server attach a segment marked for
    // removal while this process still has it attached.
    shmctl(id, IPC_RMID, nullptr);
    xcb_shm_seg_t seg = 0;
    if (!attachments->attach(id, &seg)) {
        shmdt(mapped);
        *error = "the X server cannot attach shared memory";
        return false;
    }
    attachments_ = std::move(attachments);
    seg_ = seg;
    data_ = static_cast<std::uint8_t*>(mapped);
    size_ = bytes;
    return true;
}

void ShmSegment::release() {
    if (!data_) {
        return;
    }
    attachments_->detach(seg_);
    attachments_.reset();
    shmdt(data_);
    data_ = nullptr;
    size_ = 0;
}

}  // namespace ovistra::platform::x11
