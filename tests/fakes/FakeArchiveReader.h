/*
 * Replays a list of in-memory items as an archive: next() selects an item and rewinds the offset,
 * and read() then copies that item's bytes out in pieces.
 */
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ArchiveReader.h"

namespace ovistra::fakes {

// An archive held in memory: any entry a hostile archive could describe, device nodes included.
class FakeArchiveReader final : public platform::ArchiveReader {
public:
    struct Item {
        platform::ArchiveEntry entry;
        std::string data;
    };
    explicit FakeArchiveReader(std::vector<Item> items) : items_(std::move(items)) {}

    std::optional<platform::ArchiveEntry> next() override {
        if (next_ >= items_.size()) {
            return std::nullopt;
        }
        current_ = next_++;
        offset_ = 0;
        return items_[current_].entry;
    }
    std::size_t read(char* buffer, std::size_t size) override {
        // Needs a non-empty item list; at the end of the archive the last item stays selected.
        const std::string& data = items_[current_].data;
        // With 10 bytes of data and size 4, successive calls return 4, 4, 2 and then 0.
        const std::size_t n = std::min(size, data.size() - offset_);
        std::memcpy(buffer, data.data() + offset_, n);
        offset_ += n;
        return n;
    }

private:
    std::vector<Item> items_;
    std::size_t next_ = 0;
    std::size_t current_ = 0;
    std::size_t offset_ = 0;
};

}  // namespace ovistra::fakes
