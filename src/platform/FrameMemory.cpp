/*
 * Provides zero-filled heap blocks behind the FrameMemory interface, each owned solely by the
 * caller of the factory and freed with the returned object.
 */
#include "platform/FrameMemory.h"

namespace ovistra::platform {
namespace {

class HeapFrameMemory final : public FrameMemory {
public:
    // The trailing () zero-fills the array; without it the bytes would start out indeterminate.
    explicit HeapFrameMemory(std::size_t bytes) : bytes_(new std::uint8_t[bytes]()), size_(bytes) {}
    std::uint8_t* data() override { return bytes_.get(); }
    const std::uint8_t* data() const override { return bytes_.get(); }
    std::size_t size() const override { return size_; }

private:
    std::unique_ptr<std::uint8_t[]> bytes_;
    std::size_t size_;
};

}  // namespace

std::unique_ptr<FrameMemory> makeHeapFrameMemory(std::size_t bytes) {
    return std::make_unique<HeapFrameMemory>(bytes);
}

}  // namespace ovistra::platform
