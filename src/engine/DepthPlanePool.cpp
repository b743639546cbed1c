/*
 * Hands out depth planes through shared pointers whose deleter puts the plane back on a free list,
 * which acquire() draws from before it allocates.
 */
#include "engine/DepthPlanePool.h"

namespace ovistra {

std::shared_ptr<DepthPlanePool> DepthPlanePool::create(int width, int height) {
    return std::shared_ptr<DepthPlanePool>(new DepthPlanePool(width, height));
}

std::shared_ptr<DepthPlane> DepthPlanePool::acquire() {
    std::unique_ptr<DepthPlane> plane;
    {
        std::lock_guard lock(mutex_);
        if (!free_.empty()) {
            // A recycled plane still holds its old values; only a new one starts at zero.
            plane = std::move(free_.back());
            free_.pop_back();
        }
    }
    if (!plane) {
        plane = std::make_unique<DepthPlane>(width_, height_);
    }
    std::weak_ptr<DepthPlanePool> pool = weak_from_this();
    return std::shared_ptr<DepthPlane>(plane.release(), [pool](DepthPlane* p) {
        if (auto owner = pool.lock()) {
            owner->recycle(p);
        } else {
            delete p;
        }
    });
}

void DepthPlanePool::recycle(DepthPlane* plane) {
    // Owned before the lock is taken: when the list is full, the plane is freed after the mutex is
    // released.
    std::unique_ptr<DepthPlane> owned(plane);
    std::lock_guard lock(mutex_);
    if (free_.size() < kKeepFree) {
        free_.push_back(std::move(owned));
    }
}

std::size_t DepthPlanePool::freeCount() const {
    std::lock_guard lock(mutex_);
    return free_.size();
}

}  // namespace ovistra
