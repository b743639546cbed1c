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
    xcb_shm_seg_t seg = 0;
    const bool attached = attachments->attach(id, &seg);
    // Marked for removal once both sides are attached: the segment cannot outlive the process.
    shmctl(id, IPC_RMID, nullptr);
    if (!attached) {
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
