#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "engine/DepthPlane.h"

namespace ovistra {

// The ring of published depth maps: planes of one size that return here when the last reader
// (the render thread, the movie-sync list) drops them, so a steady stream of maps allocates
// nothing, and a plane is never written while anyone still holds it.
class DepthPlanePool : public std::enable_shared_from_this<DepthPlanePool> {
public:
    // Published maps of one session: the newest, the movie-sync list (8 + 2) and what the render
    // thread is drawing fit well within this many.
    static constexpr std::size_t kKeepFree = 24;

    static std::shared_ptr<DepthPlanePool> create(int width, int height);

    // A writable plane of the pool's size; a new one when none is free.
    std::shared_ptr<DepthPlane> acquire();
    std::size_t freeCount() const;

private:
    DepthPlanePool(int width, int height) : width_(width), height_(height) {}
    void recycle(DepthPlane* plane);

    int width_;
    int height_;
    mutable std::mutex mutex_;  // guards free_
    std::vector<std::unique_ptr<DepthPlane>> free_;
};

}  // namespace ovistra
