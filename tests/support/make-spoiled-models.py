#!/usr/bin/env python3
"""Writes spoiled depth models for the tests of the model load, from a model of
scripts/make-depth-model.py (whose constants are named "w_blur" and "ground_part"):

  <stem>-nan.onnx      the blur weight NaN: every output value is NaN
  <stem>-inf.onnx      the blur weight +Inf: every output value is infinite
  <stem>-one-inf.onnx  one element of the ground plane -Inf: a single output value is infinite
  oversize.onnx        a network whose input is declared 1x3x8193x8193

  make-spoiled-models.py MODEL.onnx --out DIR
"""
import argparse
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper


def with_constant(model, name, edit):
    spoiled = onnx.ModelProto()
    spoiled.CopyFrom(model)
    for tensor in spoiled.graph.initializer:
        if tensor.name == name:
            values = numpy_helper.to_array(tensor).copy()
            edit(values)
            tensor.CopyFrom(numpy_helper.from_array(values.astype(np.float32), name))
            return spoiled
    raise SystemExit(f"make-spoiled-models: {name} is not a constant of the model")


def oversize():
    side = 8193
    graph = helper.make_graph(
        [helper.make_node("Identity", ["image"], ["depth"])], "oversize",
        [helper.make_tensor_value_info("image", TensorProto.FLOAT, [1, 3, side, side])],
        [helper.make_tensor_value_info("depth", TensorProto.FLOAT, [1, 3, side, side])])
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)])
    model.ir_version = 7
    onnx.checker.check_model(model)
    return model


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("model")
    parser.add_argument("--out", required=True, metavar="DIR")
    args = parser.parse_args()
    model = onnx.load(args.model)
    stem = os.path.splitext(os.path.basename(args.model))[0]

    def set_all(value):
        return lambda a: a.fill(value)

    def set_one(a):
        a[0, 0, a.shape[2] // 2, a.shape[3] // 3] = -np.inf

    outputs = {
        f"{stem}-nan.onnx": with_constant(model, "w_blur", set_all(np.nan)),
        f"{stem}-inf.onnx": with_constant(model, "w_blur", set_all(np.inf)),
        f"{stem}-one-inf.onnx": with_constant(model, "ground_part", set_one),
        "oversize.onnx": oversize(),
    }
    os.makedirs(args.out, exist_ok=True)
    for name, spoiled in outputs.items():
        path = os.path.join(args.out, name)
        onnx.save(spoiled, path + ".tmp")
        os.replace(path + ".tmp", path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
