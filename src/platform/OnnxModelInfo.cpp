/*
 * Extracts the IR version, metadata, first real input and first named output of an ONNX model by
 * walking its protobuf encoding directly, without a generated parser. readFile() loads the file
 * under a size cap and hands the bytes to parse(), which scans the model level first and the graph
 * inside it second. Each nested message gets its own ProtoReader over just its bytes, so an inner
 * length can't reach into the data that follows. Malformed input surfaces as std::runtime_error
 * from whatever depth it was found at.
 */
#include "platform/OnnxModelInfo.h"

#include <set>
#include <stdexcept>

#include "common/BoundedFile.h"

namespace ovistra::platform {

namespace {

// A forward-only reader of protobuf wire format over a bounded byte range. Every length is
// checked against the end, so a truncated or foreign file fails with an error, never reads past.
class ProtoReader {
public:
    // The reader borrows the bytes, as do the views it returns, so the buffer must outlive both.
    explicit ProtoReader(std::string_view bytes)
        : p_(bytes.data()), end_(bytes.data() + bytes.size()) {}

    bool atEnd() const { return p_ == end_; }

    // Reads the next field key; false at the end of the range.
    bool next(std::uint32_t& field, int& wireType) {
        if (atEnd()) {
            return false;
        }
        // The low three bits of a key are the wire type and the rest is the field number: 0x3A
        // (58) is field 7 with wire type 2. The caller must then consume exactly one value, by
        // reading or skipping it, or the next key is taken from the middle of that value.
        const std::uint64_t key = varint();
        field = static_cast<std::uint32_t>(key >> 3);
        wireType = static_cast<int>(key & 7);
        if (field == 0) {
            throw std::runtime_error("field number 0");
        }
        return true;
    }

    std::uint64_t varint() {
        std::uint64_t value = 0;
        // Seven bits per byte, lowest group first, with the high bit set on all but the last byte:
        // AC 02 gives 44 + (2 << 7) = 300. The shift runs from 0 to 63, so a value may take ten
        // bytes; a tenth that still asks for more is an error.
        for (int shift = 0; shift < 64; shift += 7) {
            if (p_ == end_) {
                throw std::runtime_error("truncated varint");
            }
            const auto byte = static_cast<std::uint8_t>(*p_++);
            value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
            if ((byte & 0x80) == 0) {
                return value;
            }
        }
        throw std::runtime_error("overlong varint");
    }

    std::string_view bytes() {
        const std::uint64_t length = varint();
        // Compared in 64 bits before the length is narrowed or added to the pointer, so a huge
        // length can't wrap around and pass.
        if (length > static_cast<std::uint64_t>(end_ - p_)) {
            throw std::runtime_error("truncated field");
        }
        std::string_view out(p_, static_cast<std::size_t>(length));
        p_ += length;
        return out;
    }

    // Steps over a value nobody asked for, which lets the parsers ignore fields they don't know.
    // Wire types 3 and 4 (groups) end in the error below.
    void skip(int wireType) {
        switch (wireType) {
            case 0:
                varint();
                return;
            case 1:
                advance(8);
                return;
            case 2:
                bytes();
                return;
            case 5:
                advance(4);
                return;
            default:
                throw std::runtime_error("unsupported wire type " + std::to_string(wireType));
        }
    }

private:
    void advance(std::size_t n) {
        if (n > static_cast<std::size_t>(end_ - p_)) {
            throw std::runtime_error("truncated field");
        }
        p_ += n;
    }

    const char* p_;
    const char* end_;
};

struct ValueInfo {
    std::string name;
    int elemType = 0;
    std::vector<std::int64_t> shape;
    bool hasShape = false;
};

// A dimension without a fixed number, such as one that carries only a symbolic name, comes back as
// -1.
std::int64_t parseDimension(std::string_view bytes) {
    ProtoReader r(bytes);
    std::uint32_t field;
    int wire;
    std::int64_t value = -1;
    while (r.next(field, wire)) {
        if (field == 1 && wire == 0) {
            value = static_cast<std::int64_t>(r.varint());
        } else {
            r.skip(wire);
        }
    }
    return value;
}

void parseTensorType(std::string_view bytes, ValueInfo& info) {
    ProtoReader r(bytes);
    std::uint32_t field;
    int wire;
    while (r.next(field, wire)) {
        if (field == 1 && wire == 0) {
            info.elemType = static_cast<int>(r.varint());
        } else if (field == 2 && wire == 2) {
            info.hasShape = true;
            ProtoReader shape(r.bytes());
            std::uint32_t f;
            int w;
            while (shape.next(f, w)) {
                if (f == 1 && w == 2) {
                    // Unknown dimensions are kept as -1 rather than dropped, so positions still
                    // match the axes: a free batch size before 3 x 224 x 224 gives -1, 3, 224,
                    // 224.
                    info.shape.push_back(parseDimension(shape.bytes()));
                } else {
                    shape.skip(w);
                }
            }
        } else {
            r.skip(wire);
        }
    }
}

ValueInfo parseValueInfo(std::string_view bytes) {
    ValueInfo info;
    ProtoReader r(bytes);
    std::uint32_t field;
    int wire;
    while (r.next(field, wire)) {
        if (field == 1 && wire == 2) {
            info.name = std::string(r.bytes());
        } else if (field == 2 && wire == 2) {
            ProtoReader type(r.bytes());
            std::uint32_t f;
            int w;
            while (type.next(f, w)) {
                // Only tensor types are read; a value of another kind keeps elemType 0 and an
                // empty shape.
                if (f == 1 && w == 2) {
                    parseTensorType(type.bytes(), info);
                } else {
                    type.skip(w);
                }
            }
        } else {
            r.skip(wire);
        }
    }
    return info;
}

// Returns the one string field wanted from a message and skips the rest. For an initializer,
// weights stored as a length-delimited field are passed over by their length, without a copy.
std::string parseNameField(std::string_view bytes, std::uint32_t nameField) {
    ProtoReader r(bytes);
    std::uint32_t field;
    int wire;
    std::string name;
    while (r.next(field, wire)) {
        if (field == nameField && wire == 2) {
            name = std::string(r.bytes());
        } else {
            r.skip(wire);
        }
    }
    return name;
}

}  // namespace

OnnxModelInfo OnnxModelInfo::parse(std::string_view bytes) {
    OnnxModelInfo info;
    std::string_view graph;
    bool hasGraph = false;
    ProtoReader model(bytes);
    std::uint32_t field;
    int wire;
    while (model.next(field, wire)) {
        if (field == 1 && wire == 0) {
            info.irVersion = static_cast<std::int64_t>(model.varint());
        } else if (field == 7 && wire == 2) {
            // Only the view is kept here; the graph is walked after the model level has been read
            // to its end and checked.
            graph = model.bytes();
            hasGraph = true;
        } else if (field == 14 && wire == 2) {
            ProtoReader entry(model.bytes());
            std::string key, value;
            std::uint32_t f;
            int w;
            while (entry.next(f, w)) {
                if (f == 1 && w == 2) {
                    key = std::string(entry.bytes());
                } else if (f == 2 && w == 2) {
                    value = std::string(entry.bytes());
                } else {
                    entry.skip(w);
                }
            }
            // A repeated key keeps its last value, and an entry lacking a key or value is stored
            // with an empty string in its place.
            info.metadata[key] = value;
        } else {
            model.skip(wire);
        }
    }
    // Bytes of another format can happen to decode as valid fields, and empty input decodes as no
    // fields at all; both are turned away here unless a graph and a positive version turned up.
    if (!hasGraph || info.irVersion <= 0) {
        throw std::runtime_error("no ONNX model graph");
    }

    // Older files list their weights among the graph inputs too; the real input is the first
    // one that is not an initializer.
    std::vector<ValueInfo> inputs;
    // Inputs and initializers are both collected in full before one is chosen, because fields may
    // arrive in any order and an initializer can follow the input it belongs to.
    std::set<std::string> initializers;
    ProtoReader g(graph);
    while (g.next(field, wire)) {
        if (field == 5 && wire == 2) {
            initializers.insert(parseNameField(g.bytes(), 8));
        } else if (field == 11 && wire == 2) {
            inputs.push_back(parseValueInfo(g.bytes()));
        } else if (field == 12 && wire == 2) {
            auto output = parseValueInfo(g.bytes());
            if (info.outputName.empty()) {
                info.outputName = output.name;
            }
        } else {
            g.skip(wire);
        }
    }
    for (const auto& input : inputs) {
        if (!initializers.contains(input.name)) {
            info.inputName = input.name;
            info.inputElemType = input.elemType;
            info.inputShape = input.shape;
            break;
        }
    }
    // Also reached when every input is an initializer, or when the chosen input has no name.
    if (info.inputName.empty()) {
        throw std::runtime_error("the graph has no input");
    }
    if (info.outputName.empty()) {
        throw std::runtime_error("the graph has no output");
    }
    return info;
}

OnnxModelInfo OnnxModelInfo::readFile(const std::filesystem::path& path) {
    // A missing file gets its own message; other read failures pass on the reader's reason. Both
    // name the path, while errors thrown by parse() reach the caller without it.
    const BoundedRead read = readFileBounded(path, FileCap::onnxModel);
    if (read.outcome == BoundedRead::Outcome::missing) {
        throw std::runtime_error("cannot open " + path.string());
    }
    if (!read.ok()) {
        throw std::runtime_error(path.string() + " " + read.reason);
    }
    return parse(read.bytes);
}

}  // namespace ovistra::platform
