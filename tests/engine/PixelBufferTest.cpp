#include "engine/PixelBuffer.h"

#include <cstddef>
#include <vector>

#include <gtest/gtest.h>

namespace ovistra {
namespace {

TEST(PixelBufferPool, RecyclesBuffersAndRefusesBeyondItsLimit) {
    auto pool = PixelBufferPool::create(64, 36, 2);
    auto a = pool->acquire();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->width, 64);
    EXPECT_EQ(a->bytesPerRow, 256);
    EXPECT_EQ(a->bytes().size(), 64u * 36u * 4u);
    const std::uint8_t* storage = a->bytes().data();
    auto b = pool->acquire();
    ASSERT_TRUE(b);
    EXPECT_FALSE(pool->acquire()) << "a third buffer beyond the limit";
    EXPECT_EQ(pool->buffersInUse(), 2);

    PixelBufferRef shared =
        a;  // handed on read-only; the pool gets it back only after both drop it
    a.reset();
    EXPECT_EQ(pool->buffersInUse(), 2);
    shared.reset();
    EXPECT_EQ(pool->buffersInUse(), 1);
    auto c = pool->acquire();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->bytes().data(), storage) << "the returned buffer is reused, not reallocated";
}

// Memory from the allocator is used when it is big enough; anything else falls back to the heap.
TEST(PixelBufferPool, UsesTheAllocatorsMemoryOrFallsBackToTheHeap) {
    struct Case {
        const char* what;
        bool gives;
        std::ptrdiff_t extra;  // bytes beyond the frame's size
        bool used;
    };
    const Case cases[] = {{"exact size", true, 0, true},
                          {"larger", true, 64, true},
                          {"none", false, 0, false},
                          {"too small", true, -4, false}};
    for (const Case& c : cases) {
        std::vector<const std::uint8_t*> handedOut;
        std::size_t asked = 0;
        auto pool = PixelBufferPool::create(16, 8, 2, [&](std::size_t bytes) {
            asked = bytes;
            if (!c.gives) {
                return std::unique_ptr<platform::FrameMemory>();
            }
            auto memory = platform::makeHeapFrameMemory(
                static_cast<std::size_t>(static_cast<std::ptrdiff_t>(bytes) + c.extra));
            handedOut.push_back(memory->data());
            return memory;
        });
        auto buffer = pool->acquire();
        ASSERT_TRUE(buffer) << c.what;
        EXPECT_EQ(asked, 16u * 8u * 4u) << c.what;
        EXPECT_EQ(buffer->bytes().size(), 16u * 8u * 4u) << c.what;
        const bool used = !handedOut.empty() && buffer->bytes().data() == handedOut.front();
        EXPECT_EQ(used, c.used) << c.what;
        buffer->row(7)[16 * 4 - 1] = 0xAB;  // the last byte is writable either way
        EXPECT_EQ(buffer->bytes().back(), 0xAB) << c.what;

        // Recycled buffers keep their memory: the allocator is not asked again.
        const std::uint8_t* storage = buffer->bytes().data();
        buffer.reset();
        asked = 0;
        EXPECT_EQ(pool->acquire()->bytes().data(), storage) << c.what;
        EXPECT_EQ(asked, 0u) << c.what;
    }
}

TEST(PixelBufferPool, BuffersOutliveTheirPool) {
    auto pool = PixelBufferPool::create(8, 8, 1);
    auto buffer = pool->acquire();
    pool.reset();
    buffer->row(7)[31] = 0xFF;  // still valid memory
    buffer.reset();             // freed, not recycled into a dead pool
    SUCCEED();
}

}  // namespace
}  // namespace ovistra
