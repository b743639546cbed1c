#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace ovistra::platform {

// What the depth path needs to know of an ONNX file before OpenCV loads it: OpenCV 4.6 cannot
// report a network's input size, so the graph's declared input shape is read from the file.
// Only the few protobuf fields below are decoded; everything else is skipped by wire type.
struct OnnxModelInfo {
    std::int64_t irVersion = 0;
    std::string inputName;
    int inputElemType = 0;                 // ONNX TensorProto.DataType; 1 = FLOAT, 10 = FLOAT16
    std::vector<std::int64_t> inputShape;  // −1 for a symbolic or missing dimension
    std::string outputName;
    std::map<std::string, std::string> metadata;

    static constexpr int kFloat = 1;
    static constexpr int kFloat16 = 10;

    // Decodes a serialized ModelProto. Throws std::runtime_error with the reason when the bytes
    // are not a complete ONNX model with a graph, a non-constant input and an output.
    static OnnxModelInfo parse(std::string_view bytes);
    static OnnxModelInfo readFile(const std::filesystem::path& path);
};

}  // namespace ovistra::platform
