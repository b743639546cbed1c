#!/usr/bin/env python3
"""Writes the packaged depth-model files: small fixed-weight FP32 ONNX graphs of standard
operators that compute a monocular depth prior, so that the application runs end to end without
downloaded weights. A trained FP32 ONNX depth network saved under the same file name replaces
one (see the README).

The prior, for an input of normalised RGB (ImageNet mean and std), output 1x1xHxW, larger = nearer:
    Y      = Rec.601 luminance of the de-normalised image, 0..1 (a 1x1 convolution)
    B      = mean of Y over a KxK window, the image's edge rows and columns repeated outward
             (an edge Pad, then a KxK convolution)
    C      = the same window mean of |Y - B| (local contrast)
    G      = y / (H - 1): the ground plane, top row far (0), bottom row near (1)
    depth  = 0.6 G + 0.25 B + 0.75 C
Bright, textured content in the lower part of the picture comes nearest.
"""
import argparse
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

MEAN = np.array([0.485, 0.456, 0.406], dtype=np.float32)
STD = np.array([0.229, 0.224, 0.225], dtype=np.float32)
LUMA = np.array([0.299, 0.587, 0.114], dtype=np.float32)
WEIGHTS = {"ground": 0.6, "blur": 0.25, "contrast": 0.75}

# The packaged variants: (file name, width, height, window). The window grows with the input so
# that it covers about the same share of the picture (about 1/60 of the width).
VARIANTS = [
    ("DepthCoreF16.onnx", 518, 518, 9),
    ("DepthCoreF16Balanced169.onnx", 518, 294, 9),
    ("DepthCoreF16Fast.onnx", 256, 256, 5),
]


def build(width, height, k):
    const = lambda name, array: numpy_helper.from_array(np.asarray(array, dtype=np.float32), name)
    ground = (np.arange(height, dtype=np.float32) / max(height - 1, 1))[:, None]
    ground = np.repeat(ground, width, axis=1).reshape(1, 1, height, width)
    inits = [
        const("luma_w", (LUMA * STD).reshape(1, 3, 1, 1)),
        const("luma_b", [float(np.dot(LUMA, MEAN))]),
        const("box_w", np.full((1, 1, k, k), 1.0 / (k * k))),
        # folded here: OpenCV 4.6 cannot multiply two constants inside the graph
        const("ground_part", ground * WEIGHTS["ground"]),
        const("w_blur", [WEIGHTS["blur"]]),
        const("w_contrast", [WEIGHTS["contrast"]]),
    ]
    # OpenCV 4.6 cannot multiply or divide by a constant plane, so the window mean keeps full
    # windows at the edges by repeating the edge pixels instead of normalising by the share.
    r = k // 2
    pads = [0, 0, r, r, 0, 0, r, r]
    nodes = [
        helper.make_node("Conv", ["image", "luma_w", "luma_b"], ["luma"], kernel_shape=[1, 1]),
        helper.make_node("Pad", ["luma"], ["luma_padded"], mode="edge", pads=pads),
        helper.make_node("Conv", ["luma_padded", "box_w"], ["blur"], kernel_shape=[k, k]),
        helper.make_node("Sub", ["luma", "blur"], ["detail"]),
        helper.make_node("Abs", ["detail"], ["detail_abs"]),
        helper.make_node("Pad", ["detail_abs"], ["detail_padded"], mode="edge", pads=pads),
        helper.make_node("Conv", ["detail_padded", "box_w"], ["contrast"], kernel_shape=[k, k]),
        helper.make_node("Mul", ["blur", "w_blur"], ["blur_part"]),
        helper.make_node("Mul", ["contrast", "w_contrast"], ["contrast_part"]),
        helper.make_node("Add", ["ground_part", "blur_part"], ["prior"]),
        helper.make_node("Add", ["prior", "contrast_part"], ["depth"]),
    ]
    graph = helper.make_graph(
        nodes,
        "depth_prior",
        [helper.make_tensor_value_info("image", TensorProto.FLOAT, [1, 3, height, width])],
        [helper.make_tensor_value_info("depth", TensorProto.FLOAT, [1, 1, height, width])],
        inits,
    )
    model = helper.make_model(graph, producer_name="ovistra-depth-prior",
                              opset_imports=[helper.make_opsetid("", 10)])
    model.ir_version = 5  # opset 10: Pad still takes its pads as an attribute
    helper.set_model_props(model, {
        "mean": ",".join(f"{v:g}" for v in MEAN),
        "std": ",".join(f"{v:g}" for v in STD),
        "window": str(k),
    })
    onnx.checker.check_model(model)
    return model


def write_atomically(model, path):
    tmp = path + ".tmp"
    onnx.save(model, tmp)
    os.replace(tmp, path)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--packaged", metavar="DIR", help="write the three packaged variants into DIR")
    parser.add_argument("--width", type=int)
    parser.add_argument("--height", type=int)
    parser.add_argument("--window", type=int, default=3)
    parser.add_argument("--out", help="write one model of the given size to this file")
    args = parser.parse_args()
    if args.packaged:
        os.makedirs(args.packaged, exist_ok=True)
        for name, w, h, k in VARIANTS:
            write_atomically(build(w, h, k), os.path.join(args.packaged, name))
        return 0
    if not (args.out and args.width and args.height) or args.window < 1 or args.window % 2 == 0:
        parser.error("give --packaged DIR, or --width, --height, an odd --window and --out")
    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    write_atomically(build(args.width, args.height, args.window), args.out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
