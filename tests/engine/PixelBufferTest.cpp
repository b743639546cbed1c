#include "engine/PixelBuffer.h"

#include <gtest/gtest.h>

namespace ovistra {
namespace {

TEST(PixelBufferPool, RecyclesBuffersAndRefusesBeyondItsLimit) {
    auto pool = PixelBufferPool::create(64, 36, 2);
    auto a = pool->acquire();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->width, 64);
    EXPECT_EQ(a->bytesPerRow, 256);
    EXPECT_EQ(a->bytes.size(), 64u * 36u * 4u);
    const std::uint8_t* storage = a->bytes.data();
    auto b = pool->acquire();
    ASSERT_TRUE(b);
    EXPECT_FALSE(pool->acquire()) << "a third buffer beyond the limit";
    EXPECT_EQ(pool->buffersInUse(), 2);

    PixelBufferRef shared = a;  // handed on read-only; the pool gets it back only after both drop it
    a.reset();
    EXPECT_EQ(pool->buffersInUse(), 2);
    shared.reset();
    EXPECT_EQ(pool->buffersInUse(), 1);
    auto c = pool->acquire();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->bytes.data(), storage) << "the returned buffer is reused, not reallocated";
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
