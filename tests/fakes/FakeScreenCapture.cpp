/*
 * Serves screen grabs from pictures held in memory, one per display id, which a test paints,
 * removes and brings back. Each change of a picture or of the cursor raises a version number; a
 * source remembers the versions it last delivered and reports a frame only when one of them has
 * moved on. Sources keep a reference to the fake and look their picture up again on each grab, so
 * the fake must outlive them. The pictures, cursor and scripted failures are shared between test
 * and sources under one mutex.
 */
#include "fakes/FakeScreenCapture.h"

#include <algorithm>
#include <cstring>

namespace ovistra::fakes {

class FakeScreenCapture::Source final : public platform::CaptureSource {
public:
    Source(FakeScreenCapture& owner, std::uint32_t id) : owner_(owner), id_(id) {}

    // Null when `frameMemory_` is off; the attempt is counted either way.
    std::unique_ptr<platform::FrameMemory> allocateFrameMemory(std::size_t bytes) override {
        ++owner_.allocations_;
        return owner_.frameMemory_ ? platform::makeHeapFrameMemory(bytes) : nullptr;
    }

    platform::GrabResult grab(const platform::GrabTarget& target) override {
        platform::GrabResult r;
        ++owner_.grabs_;
        std::lock_guard lock(owner_.mutex_);
        auto it = owner_.pictures_.find(id_);
        // Loss is tested first, so a removed display reports lost without using up a scripted
        // skip.
        if (it == owner_.pictures_.end() || it->second.removed) {
            r.kind = platform::GrabResult::Kind::lost;
            r.error =
                it == owner_.pictures_.end() ? "display disconnected" : it->second.removedError;
            return r;
        }
        // The skip count is shared by all sources. The seen versions stay untouched here, so a
        // change made meanwhile is still delivered by the first grab after the skips.
        if (owner_.skip_ > 0) {
            --owner_.skip_;
            r.kind = platform::GrabResult::Kind::skipped;
            return r;
        }
        const Picture& p = it->second;
        // A cursor change alone also yields a frame, with the whole picture again.
        if (p.version == seenVersion_ && owner_.cursorVersion_ == seenCursor_) {
            r.kind = platform::GrabResult::Kind::unchanged;
            return r;
        }
        seenVersion_ = p.version;
        seenCursor_ = owner_.cursorVersion_;
        r.kind = platform::GrabResult::Kind::frame;
        const std::size_t bytes = p.pixels.size() * 4;
        // The caller's memory is used only if the size matches exactly and the buffer can hold
        // four bytes per pixel; otherwise the grab falls back to the source's own copy.
        if (target.memory && target.width == p.display.width && target.height == p.display.height &&
            target.memory->size() >= bytes) {
            // Like a window system that writes straight into shared memory: the undefined
            // fourth byte of a 24-bit screen shows up as zero.
            auto* out = reinterpret_cast<std::uint32_t*>(target.memory->data());
            for (std::size_t i = 0; i < p.pixels.size(); ++i) {
                // For example, 0xff102030 is written as 0x00102030.
                out[i] = p.pixels[i] & 0x00ffffffu;
            }
            r.data = target.memory->data();
            r.intoTarget = true;
        } else {
            // Copied because the picture may be repainted once the lock is released. The data
            // stays valid until this source next takes this path or is destroyed. The top byte is
            // kept here, unlike above.
            copy_ = p.pixels;
            r.data = reinterpret_cast<const std::uint8_t*>(copy_.data());
        }
        r.width = p.display.width;
        r.height = p.display.height;
        r.bytesPerRow = p.display.width * 4;
        if (owner_.cursor_) {
            r.cursor = *owner_.cursor_;
        }
        return r;
    }

private:
    FakeScreenCapture& owner_;
    std::uint32_t id_;
    std::uint64_t seenVersion_ = 0;
    std::uint64_t seenCursor_ = 0;
    std::vector<std::uint32_t> copy_;
};

std::vector<platform::CaptureDisplay> FakeScreenCapture::displays(std::string* error) {
    std::lock_guard lock(mutex_);
    if (!listingError_.empty()) {
        *error = listingError_;
        return {};
    }
    std::vector<platform::CaptureDisplay> out;
    for (const auto& [id, p] : pictures_) {
        if (!p.removed) {
            out.push_back(p.display);
        }
    }
    return out;
}

std::unique_ptr<platform::CaptureSource> FakeScreenCapture::openSource(std::uint32_t displayID,
                                                                       std::string* error) {
    std::lock_guard lock(mutex_);
    auto it = pictures_.find(displayID);
    if (it == pictures_.end() || it->second.removed) {
        *error = "display disconnected";
        return nullptr;
    }
    return std::make_unique<Source>(*this, displayID);
}

// Also brings a removed display back. Its version carries on from the old value, so a source
// opened before the removal works again and sees the new picture as a change.
void FakeScreenCapture::setDisplay(const platform::CaptureDisplay& display, std::uint32_t colour) {
    std::lock_guard lock(mutex_);
    Picture& p = pictures_[display.id];
    p.display = display;
    p.pixels.assign(static_cast<std::size_t>(display.width) * display.height, colour);
    p.removed = false;
    ++p.version;
}

void FakeScreenCapture::removeDisplay(std::uint32_t id, const std::string& error) {
    std::lock_guard lock(mutex_);
    // An id not seen before gets an entry here, so its grabs report `error` instead of the general
    // disconnect message.
    Picture& p = pictures_[id];
    p.removed = true;
    p.removedError = error;
}

void FakeScreenCapture::paint(std::uint32_t id, int x, int y, int w, int h, std::uint32_t colour) {
    std::lock_guard lock(mutex_);
    Picture& p = pictures_.at(id);
    // The rectangle is clipped to the picture: x = -5 with w = 10 paints columns 0 to 4. The
    // version rises even if nothing is left to paint, so the next grab that is not skipped still
    // gives a frame.
    for (int yy = std::max(0, y); yy < std::min(p.display.height, y + h); ++yy) {
        for (int xx = std::max(0, x); xx < std::min(p.display.width, x + w); ++xx) {
            p.pixels[static_cast<std::size_t>(yy) * p.display.width + xx] = colour;
        }
    }
    ++p.version;
}

void FakeScreenCapture::setCursor(std::optional<platform::CaptureCursor> cursor) {
    std::lock_guard lock(mutex_);
    cursor_ = std::move(cursor);
    ++cursorVersion_;
}

void FakeScreenCapture::skipGrabs(int n) {
    std::lock_guard lock(mutex_);
    // Replaces what is left of an earlier count rather than adding to it.
    skip_ = n;
}

void FakeScreenCapture::failListing(const std::string& error) {
    std::lock_guard lock(mutex_);
    // Stays in force for each listing until called with an empty text; opening sources and
    // grabbing are not affected.
    listingError_ = error;
}

}  // namespace ovistra::fakes
