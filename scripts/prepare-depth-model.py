#!/usr/bin/env python3
"""Rewrites an ONNX depth network, as its authors export it, into one that OpenCV 4.6 (the
runtime Ovistra uses) loads and runs, and saves it under the packaged name of a depth quality.

Every rewrite keeps the network's maths:
  - the input is fixed to 1x3xHxW (the size of the export, or --size), so shape arithmetic
    (Shape, Gather, Concat, Expand of a constant token, If on a shape test, the interpolation of a
    position embedding to the patch grid, ...) is computed once here and stored as constants;
  - Clip with min/max inputs (ReLU6) becomes min + relu(x - min) - relu(x - max);
  - Squeeze/Unsqueeze of a computed tensor become a Reshape to the known shape;
  - a Resize whose output size is given by a constant `sizes` input gets the equivalent scales;
  - per-channel factors on the last axis of a token tensor (LayerNorm's weight, with its bias,
    and LayerScale) are folded into the weights of the neighbouring MatMul, or spread to the
    tensor's full shape where there is none;
  - If on a shape test is replaced by the branch it takes;
  - FP32 stays FP32.
The result is checked with onnx.checker and with a trial inference through the application's
own loader (ovistra-check-depth-model, built with Ovistra), which also refuses a network whose
output holds NaN or infinite values. What has no exact rewrite is refused with the node named,
and nothing is written.

  prepare-depth-model.py EXPORT.onnx --quality fast [--size 252x252] [--models-dir DIR]
  prepare-depth-model.py EXPORT.onnx --out FILE.onnx
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper, shape_inference

PACKAGED = {
    "high": ("DepthCoreF16.onnx", 518, 518),
    "balanced": ("DepthCoreF16Balanced169.onnx", 518, 294),
    "fast": ("DepthCoreF16Fast.onnx", 256, 256),
}
HERE = os.path.dirname(os.path.abspath(__file__))


class Refused(Exception):
    """A network this tool cannot turn into one OpenCV 4.6 runs without changing its maths."""


def label(node):
    return f"node {node.name or node.output[0]} ({node.op_type})"


def attr(node, name, default=None):
    for a in node.attribute:
        if a.name == name:
            return helper.get_attribute_value(a)
    return default


# ---------------------------------------------------------------------------------------------
# Constant evaluation: what the operators compute on constant inputs, in numpy.

def _resize_axis(x, axis, out_len, scale, mode, ctm, cubic_a, nearest_mode, exclude_outside):
    in_len = x.shape[axis]
    if out_len == in_len and ctm != "tf_crop_and_resize" and scale == 1.0:
        return x
    pos = np.arange(out_len, dtype=np.float64)
    if ctm == "align_corners":
        src = pos * (in_len - 1) / (out_len - 1) if out_len > 1 else np.zeros(out_len)
    elif ctm == "asymmetric":
        src = pos / scale
    elif ctm == "pytorch_half_pixel":
        src = (pos + 0.5) / scale - 0.5 if out_len > 1 else np.zeros(out_len)
    elif ctm == "half_pixel":
        src = (pos + 0.5) / scale - 0.5
    else:
        raise NotImplementedError(f"coordinate_transformation_mode {ctm}")
    weights = np.zeros((out_len, in_len), dtype=np.float64)
    if mode == "nearest":
        if nearest_mode == "floor":
            idx = np.floor(src)
        elif nearest_mode == "ceil":
            idx = np.ceil(src)
        elif nearest_mode == "round_prefer_ceil":
            idx = np.floor(src + 0.5)
        else:
            idx = np.ceil(src - 0.5)
        weights[np.arange(out_len), np.clip(idx, 0, in_len - 1).astype(int)] = 1
    elif mode == "linear":
        src = np.clip(src, 0, in_len - 1)
        lo = np.floor(src).astype(int)
        hi = np.minimum(lo + 1, in_len - 1)
        t = src - lo
        np.add.at(weights, (np.arange(out_len), lo), 1 - t)
        np.add.at(weights, (np.arange(out_len), hi), t)
    elif mode == "cubic":
        a = cubic_a
        base = np.floor(src).astype(int)
        t = src - base
        coeffs = [
            ((a * (t + 1) - 5 * a) * (t + 1) + 8 * a) * (t + 1) - 4 * a,
            ((a + 2) * t - (a + 3)) * t * t + 1,
            ((a + 2) * (1 - t) - (a + 3)) * (1 - t) * (1 - t) + 1,
            ((a * (2 - t) - 5 * a) * (2 - t) + 8 * a) * (2 - t) - 4 * a,
        ]
        for k, c in zip(range(-1, 3), coeffs):
            idx = base + k
            inside = (idx >= 0) & (idx < in_len)
            if exclude_outside:
                c = np.where(inside, c, 0)
            np.add.at(weights, (np.arange(out_len), np.clip(idx, 0, in_len - 1)), c)
        if exclude_outside:
            weights /= weights.sum(axis=1, keepdims=True)
    else:
        raise NotImplementedError(f"mode {mode}")
    moved = np.moveaxis(x.astype(np.float64), axis, -1) @ weights.T
    return np.moveaxis(moved, -1, axis)


def eval_resize(node, x, roi=None, scales=None, sizes=None):
    rank = x.ndim
    if sizes is not None and sizes.size:
        out = [int(v) for v in sizes]
        sc = [o / i for o, i in zip(out, x.shape)]
    else:
        sc = [float(v) for v in scales]
        out = [int(np.floor(i * s)) for i, s in zip(x.shape, sc)]
    mode = attr(node, "mode", b"nearest")
    mode = mode.decode() if isinstance(mode, bytes) else mode
    ctm = attr(node, "coordinate_transformation_mode", b"half_pixel")
    ctm = ctm.decode() if isinstance(ctm, bytes) else ctm
    nearest = attr(node, "nearest_mode", b"round_prefer_floor")
    nearest = nearest.decode() if isinstance(nearest, bytes) else nearest
    y = x
    for axis in range(rank):
        y = _resize_axis(y, axis, out[axis], sc[axis], mode, ctm, attr(node, "cubic_coeff_a", -0.75), nearest,
                         attr(node, "exclude_outside", 0))
    return y.astype(x.dtype)


def _axes(node, inputs, index):
    if len(inputs) > index and inputs[index] is not None:
        return [int(v) for v in inputs[index]]
    return attr(node, "axes")


def eval_slice(node, x, starts=None, ends=None, axes=None, steps=None):
    if starts is None:  # opset < 10: attributes
        starts, ends, axes = attr(node, "starts"), attr(node, "ends"), attr(node, "axes")
    axes = list(range(len(starts))) if axes is None else [int(a) % x.ndim for a in axes]
    steps = [1] * len(starts) if steps is None else list(steps)
    index = [slice(None)] * x.ndim
    for s, e, a, st in zip(starts, ends, axes, steps):
        n = x.shape[a]
        s, e, st = int(s), int(e), int(st)
        s = max(min(s, n), -n - 1) if st < 0 else max(min(s, n), -n)
        e = max(min(e, n), -n - 1)
        index[a] = slice(s, e if not (st < 0 and e < -n) else None, st)
    return x[tuple(index)]


def eval_reshape(node, x, shape):
    shape = [int(v) for v in shape]
    if not attr(node, "allowzero", 0):
        shape = [x.shape[i] if v == 0 else v for i, v in enumerate(shape)]
    return x.reshape(shape)


def eval_expand(node, x, shape):
    return x * np.ones([int(v) for v in shape], dtype=x.dtype)


def eval_squeeze(node, x, axes=None):
    axes = attr(node, "axes") if axes is None else [int(a) for a in axes]
    return np.squeeze(x, axis=tuple(a % x.ndim for a in axes)) if axes else np.squeeze(x)


def eval_unsqueeze(node, x, axes=None):
    axes = attr(node, "axes") if axes is None else [int(a) for a in axes]
    rank = x.ndim + len(axes)
    for a in sorted(a % rank for a in axes):
        x = np.expand_dims(x, a)
    return x


def eval_div(node, a, b):
    if np.issubdtype(a.dtype, np.integer):
        return (np.trunc(a / b)).astype(a.dtype)
    return (a / b).astype(a.dtype)


def eval_reduce(fn):
    def run(node, x, axes=None):
        axes = attr(node, "axes") if axes is None else [int(v) for v in axes]
        keep = bool(attr(node, "keepdims", 1))
        return fn(x, axis=None if axes is None else tuple(axes), keepdims=keep).astype(x.dtype)
    return run


def eval_constant(node):
    for a in node.attribute:
        v = helper.get_attribute_value(a)
        if a.name == "value":
            return numpy_helper.to_array(v)
        if a.name in ("value_float", "value_int"):
            return np.array(v, dtype=np.float32 if a.name == "value_float" else np.int64)
        if a.name in ("value_floats", "value_ints"):
            return np.array(v, dtype=np.float32 if a.name == "value_floats" else np.int64)
    raise NotImplementedError("Constant without a value")


def eval_gather(node, x, idx):
    return np.take(x, idx.astype(np.int64), axis=attr(node, "axis", 0))


def eval_concat(node, *xs):
    return np.concatenate([x for x in xs if x is not None], axis=attr(node, "axis"))


def eval_cast(node, x):
    return x.astype(onnx.mapping.TENSOR_TYPE_TO_NP_TYPE[attr(node, "to")])


def eval_constant_of_shape(node, shape):
    value = attr(node, "value")
    v = numpy_helper.to_array(value) if value is not None else np.zeros(1, dtype=np.float32)
    return np.full([int(s) for s in shape], v.flat[0], dtype=v.dtype)


def eval_transpose(node, x):
    return np.transpose(x, attr(node, "perm"))


def eval_range(node, start, limit, delta):
    return np.arange(start, limit, delta, dtype=start.dtype)


def eval_flatten(node, x):
    axis = attr(node, "axis", 1) % (x.ndim + 1) if x.ndim else 0
    return x.reshape(int(np.prod(x.shape[:axis])), -1)


def eval_softmax(node, x):
    axis = attr(node, "axis", -1)
    e = np.exp(x - x.max(axis=axis, keepdims=True))
    return e / e.sum(axis=axis, keepdims=True)


def eval_split(node, x, split=None):
    axis = attr(node, "axis", 0)
    split = attr(node, "split") if split is None else [int(v) for v in split]
    if split is None:
        n = len(node.output)
        split = [x.shape[axis] // n] * n
    return tuple(np.split(x, np.cumsum(split)[:-1], axis=axis))


def binary(fn):
    return lambda node, a, b: np.asarray(fn(a, b)).astype(np.result_type(a, b) if fn not in COMPARE else bool)


COMPARE = (np.equal, np.less, np.greater, np.less_equal, np.greater_equal)

EVAL = {
    "Identity": lambda n, x: x,
    "Cast": eval_cast,
    "Gather": eval_gather,
    "Unsqueeze": eval_unsqueeze,
    "Squeeze": eval_squeeze,
    "Concat": eval_concat,
    "Add": binary(np.add),
    "Sub": binary(np.subtract),
    "Mul": binary(np.multiply),
    "Div": eval_div,
    "Pow": lambda n, a, b: np.power(a, b).astype(a.dtype),
    "Sqrt": lambda n, x: np.sqrt(x),
    "Neg": lambda n, x: -x,
    "Abs": lambda n, x: np.abs(x),
    "Floor": lambda n, x: np.floor(x),
    "Ceil": lambda n, x: np.ceil(x),
    "Relu": lambda n, x: np.maximum(x, 0).astype(x.dtype),
    "Equal": binary(np.equal),
    "Less": binary(np.less),
    "Greater": binary(np.greater),
    "Not": lambda n, x: np.logical_not(x),
    "And": lambda n, a, b: np.logical_and(a, b),
    "Or": lambda n, a, b: np.logical_or(a, b),
    "Where": lambda n, c, a, b: np.where(c, a, b),
    "Min": lambda n, *xs: np.minimum.reduce(xs),
    "Max": lambda n, *xs: np.maximum.reduce(xs),
    "Slice": eval_slice,
    "Reshape": eval_reshape,
    "Expand": eval_expand,
    "ConstantOfShape": eval_constant_of_shape,
    "Transpose": eval_transpose,
    "Range": eval_range,
    "Flatten": eval_flatten,
    "ReduceProd": eval_reduce(np.prod),
    "ReduceSum": eval_reduce(np.sum),
    "ReduceMean": eval_reduce(np.mean),
    "ReduceMax": eval_reduce(np.max),
    "ReduceMin": eval_reduce(np.min),
    "Resize": eval_resize,
    "MatMul": lambda n, a, b: np.matmul(a, b),
    "Softmax": eval_softmax,
    "Split": eval_split,
    "Tile": lambda n, x, reps: np.tile(x, [int(r) for r in reps]),
    "Size": lambda n, x: np.array(x.size, dtype=np.int64),
    "Shape": lambda n, x: np.array(x.shape, dtype=np.int64),
}


# ---------------------------------------------------------------------------------------------
# The graph being rewritten: nodes in order, the constants known so far, the shapes inferred.

class Graph:
    def __init__(self, model):
        self.model = model
        g = model.graph
        self.consts = {t.name: numpy_helper.to_array(t) for t in g.initializer}
        init_names = set(self.consts)
        self.inputs = [i for i in g.input if i.name not in init_names]
        self.outputs = list(g.output)
        self.nodes = list(g.node)
        self.shapes = {}
        self.counter = 0

    def fresh(self, base):
        self.counter += 1
        return f"{base}__p{self.counter}"

    def const(self, base, array):
        name = self.fresh(base)
        self.consts[name] = np.asarray(array)
        return name

    def consumers(self, name):
        return [n for n in self.nodes if name in n.input]

    def is_output(self, name):
        return any(o.name == name for o in self.outputs)

    def build(self, shapes_only=False):
        """The model as it stands. With `shapes_only`, what shape inference needs: the values of
        small constants (shapes, axes, scales) only, the weights declared as inputs of their
        shape, which keeps each inference pass quick on a large network."""
        used = {i for n in self.nodes for i in n.input} | {o.name for o in self.outputs}
        for n in self.nodes:
            for a in n.attribute:
                if a.type == onnx.AttributeProto.GRAPH:
                    used |= {i for sub in a.g.node for i in sub.input}
        inputs = list(self.inputs)
        inits = []
        for k, v in self.consts.items():
            if k not in used:
                continue
            if shapes_only and v.size > 64:
                inputs.append(helper.make_tensor_value_info(k, helper.np_dtype_to_tensor_dtype(v.dtype)
                                                            if hasattr(helper, "np_dtype_to_tensor_dtype")
                                                            else onnx.mapping.NP_TYPE_TO_TENSOR_TYPE[v.dtype],
                                                            list(v.shape)))
            else:
                inits.append(numpy_helper.from_array(v, k))
        graph = helper.make_graph(self.nodes, self.model.graph.name or "depth", inputs, self.outputs, inits)
        model = helper.make_model(graph, opset_imports=self.model.opset_import, producer_name="prepare-depth-model")
        model.ir_version = self.model.ir_version
        for p in self.model.metadata_props:
            model.metadata_props.append(p)
        return model

    def infer_shapes(self):
        inferred = shape_inference.infer_shapes(self.build(shapes_only=True), strict_mode=False)
        self.shapes = {}
        for vi in list(inferred.graph.value_info) + list(inferred.graph.input) + list(inferred.graph.output):
            t = vi.type.tensor_type
            if t.HasField("shape"):
                dims = [d.dim_value if d.HasField("dim_value") else None for d in t.shape.dim]
                self.shapes[vi.name] = dims

    def static_shape(self, name):
        if name in self.consts:
            return list(self.consts[name].shape)
        s = self.shapes.get(name)
        return s if s is not None and all(d is not None for d in s) else None

    def remove_unused(self):
        live = {o.name for o in self.outputs}
        kept = []
        for n in reversed(self.nodes):
            if any(o in live for o in n.output):
                kept.append(n)
                live |= set(n.input)
                for a in n.attribute:
                    if a.type == onnx.AttributeProto.GRAPH:
                        live |= {i for sub in a.g.node for i in sub.input}
        self.nodes = list(reversed(kept))
        self.consts = {k: v for k, v in self.consts.items() if k in live}


def inline_if(g, node, cond):
    branch = attr(node, "then_branch" if bool(np.asarray(cond).all()) else "else_branch")
    rename = {}
    for t in branch.initializer:
        rename[t.name] = g.const(t.name, numpy_helper.to_array(t))
    nodes = []
    for sub in branch.node:
        new = onnx.NodeProto()
        new.CopyFrom(sub)
        for i, name in enumerate(new.input):
            new.input[i] = rename.get(name, name)
        for i, name in enumerate(new.output):
            rename[name] = g.fresh(name)
            new.output[i] = rename[name]
        new.name = g.fresh(sub.name or sub.op_type)
        nodes.append(new)
    for out, result in zip(node.output, branch.output):
        nodes.append(helper.make_node("Identity", [rename.get(result.name, result.name)], [out],
                                      name=g.fresh(node.name + "_out")))
    return nodes


def fold_constants(g):
    """Computes every node whose inputs are all known; True when something changed."""
    changed = False
    pending = list(g.nodes)
    kept = []
    while pending:
        node = pending.pop(0)
        op = node.op_type
        if op == "Constant":
            g.consts[node.output[0]] = eval_constant(node)
            changed = True
            continue
        if op == "If" and node.input[0] in g.consts:
            pending[0:0] = inline_if(g, node, g.consts[node.input[0]])
            changed = True
            continue
        if op == "Shape" and g.static_shape(node.input[0]) is not None:
            shape = np.array(g.static_shape(node.input[0]), dtype=np.int64)
            start, end = attr(node, "start", 0), attr(node, "end")
            g.consts[node.output[0]] = shape[start:end]
            changed = True
            continue
        if op == "Size" and g.static_shape(node.input[0]) is not None:
            g.consts[node.output[0]] = np.array(int(np.prod(g.static_shape(node.input[0]))), dtype=np.int64)
            changed = True
            continue
        known = all(i == "" or i in g.consts for i in node.input)
        if known and op in EVAL and node.input:
            args = [g.consts[i] if i else None for i in node.input]
            try:
                result = EVAL[op](node, *args)
            except NotImplementedError as e:
                raise Refused(f"{label(node)}: cannot compute it here ({e})")
            results = result if isinstance(result, tuple) else (result,)
            for name, value in zip(node.output, results):
                g.consts[name] = np.asarray(value)
            changed = True
            continue
        kept.append(node)
    g.nodes = kept
    return changed


# ---------------------------------------------------------------------------------------------
# Rewrites of computed tensors into forms OpenCV 4.6 runs.

def scalar(g, base, value):
    return g.const(base, np.array([value], dtype=np.float32))


def rewrite_clip(g, node):
    lo = hi = None
    if len(node.input) > 1 and node.input[1]:
        if node.input[1] not in g.consts:
            raise Refused(f"{label(node)}: its minimum is computed, not constant")
        lo = float(g.consts[node.input[1]])
    if len(node.input) > 2 and node.input[2]:
        if node.input[2] not in g.consts:
            raise Refused(f"{label(node)}: its maximum is computed, not constant")
        hi = float(g.consts[node.input[2]])
    x, out, name = node.input[0], node.output[0], node.name or node.output[0]
    nodes = []

    def add(op, inputs, output=None):
        output = output or g.fresh(name + "_" + op.lower())
        nodes.append(helper.make_node(op, inputs, [output], name=g.fresh(name + "_" + op)))
        return output

    if lo is None and hi is None:
        return [helper.make_node("Identity", [x], [out], name=name)]
    if lo is None:  # min(x, hi) = x - relu(x - hi)
        add("Sub", [x, add("Relu", [add("Sub", [x, scalar(g, "clip_max", hi)])])], out)
        return nodes
    shifted = x if lo == 0 else add("Sub", [x, scalar(g, "clip_min", lo)])
    low = add("Relu", [shifted], out if hi is None and lo == 0 else None)
    if hi is not None:
        over = add("Relu", [add("Sub", [x, scalar(g, "clip_max", hi)])])
        low = add("Sub", [low, over], out if lo == 0 else None)
    if lo != 0:
        add("Add", [low, scalar(g, "clip_min", lo)], out)
    return nodes


def rewrite_reshape_like(g, node):
    shape = g.static_shape(node.output[0])
    if shape is None:
        raise Refused(f"{label(node)}: the shape of its result is not known")
    return [helper.make_node("Reshape", [node.input[0], g.const("shape", np.array(shape, dtype=np.int64))],
                             [node.output[0]], name=node.name)]


def exact_scale(in_len, out_len):
    """The float32 scale nearest out/in whose product with in_len floors to out_len (the output
    size a runtime computes from scales), or None."""
    s = np.float32(out_len / in_len)
    for _ in range(8):
        if int(np.floor(np.float64(in_len) * np.float64(s))) == out_len and int(np.floor(np.float32(in_len) * s)) == out_len:
            return s
        s = np.nextafter(s, np.float32(np.inf), dtype=np.float32)
    return None


def rewrite_resize(g, node):
    mode = attr(node, "mode", b"nearest")
    mode = mode.decode() if isinstance(mode, bytes) else mode
    if mode == "cubic":
        raise Refused(f"{label(node)}: cubic resizing of a computed tensor has no exact equivalent that "
                      "OpenCV 4.6 runs; export bilinear interpolation there")
    if len(node.input) >= 4 and node.input[3]:
        if node.input[3] not in g.consts:
            raise Refused(f"{label(node)}: its output size is computed from the picture")
        in_shape = g.static_shape(node.input[0])
        sizes = g.consts[node.input[3]]
        scales = np.array([exact_scale(int(i), int(o)) for i, o in zip(in_shape, sizes)], dtype=np.float32)
        if any(s is None for s in scales):
            raise Refused(f"{label(node)}: no scale factor gives its output size exactly")
        roi = node.input[1] if node.input[1] else g.const("roi", np.array([], dtype=np.float32))
        new = onnx.NodeProto()
        new.CopyFrom(node)
        del new.input[:]
        new.input.extend([node.input[0], roi, g.const("scales", scales)])
        return [new]
    return [node]


def last_axis_vector(g, tensor, const_name):
    """The constant as a vector along the last axis of a token tensor (rank >= 3), or None."""
    shape = g.static_shape(tensor)
    c = g.consts.get(const_name)
    if shape is None or c is None or len(shape) < 3 or c.size != shape[-1] or c.size == 1:
        return None
    if c.ndim and c.shape[-1] != c.size:
        return None
    return c.reshape(-1).astype(np.float64)


def producer(g, name):
    for n in g.nodes:
        if name in n.output:
            return n
    return None


def const_operand(g, node):
    """(computed input, constant input) of a binary node, or None."""
    a, b = node.input[0], node.input[1]
    if b in g.consts and a not in g.consts:
        return a, b
    if a in g.consts and b not in g.consts and node.op_type in ("Mul", "Add"):
        return b, a
    return None


def fold_affine(g):
    """OpenCV 4.6 cannot multiply a token tensor (rank >= 3) by a vector along its last axis
    (LayerNorm's weight, LayerScale). Such a factor is folded into the MatMul before it
    (x W + b) * s = x (W s) + b s, or the MatMuls after it, (x s + c) W = x (s W) + c W; where
    neither exists, the vector is spread to the tensor's full shape, which OpenCV multiplies
    element by element. Returns True when something changed."""
    for node in list(g.nodes):
        if node.op_type != "Mul":
            continue
        pair = const_operand(g, node)
        if pair is None:
            continue
        x, c = pair
        vec = last_axis_vector(g, x, c)
        if vec is None:
            continue
        out = node.output[0]
        prev = producer(g, x)
        if prev is not None and len(g.consumers(x)) == 1 and not g.is_output(x):
            pp = const_operand(g, prev) if prev.op_type == "Add" else None
            mm = producer(g, pp[0]) if pp else prev
            if (mm is not None and mm.op_type == "MatMul" and mm.input[1] in g.consts
                    and g.consts[mm.input[1]].ndim == 2 and len(g.consumers(mm.output[0])) == 1):
                mm.input[1] = g.const("w", (g.consts[mm.input[1]].astype(np.float64) * vec).astype(np.float32))
                if pp:
                    bias = g.consts[pp[1]].astype(np.float64) * vec
                    prev.input[:] = [pp[0], g.const("b", bias.astype(np.float32))]
                bypass(g, node, prev.output[0])
                return True
        users = g.consumers(out)
        shift = add = None
        end = out
        if len(users) == 1 and users[0].op_type == "Add" and not g.is_output(out):
            sp = const_operand(g, users[0])
            if sp and sp[0] == out and last_axis_vector(g, out, sp[1]) is not None:
                add, shift, end = users[0], last_axis_vector(g, out, sp[1]), users[0].output[0]
                users = g.consumers(end)
        if users and not g.is_output(end) and all(u.op_type == "MatMul" and u.input[0] == end and u.input[1] in g.consts
                                                  and g.consts[u.input[1]].ndim == 2 for u in users):
            for u in users:
                w = g.consts[u.input[1]].astype(np.float64)
                u.input[1] = g.const("w", (vec[:, None] * w).astype(np.float32))
                u.input[0] = x
                if shift is not None:
                    add_bias_after(g, u, shift @ w)
            g.nodes.remove(node)
            if add is not None:
                g.nodes.remove(add)
            return True
        shape = g.static_shape(x)
        full = np.broadcast_to(g.consts[c].astype(np.float32), shape)
        while full.ndim > 2 and full.shape[0] == 1:
            full = full[0]
        node.input[:] = [x, g.const("spread", np.ascontiguousarray(full))]
        return True
    return False


def bypass(g, node, replacement):
    """Removes `node`, handing its consumers `replacement`."""
    out = node.output[0]
    g.nodes.remove(node)
    if g.is_output(out):
        prev = producer(g, replacement)
        prev.output[list(prev.output).index(replacement)] = out
        for n in g.nodes:
            n.input[:] = [out if i == replacement else i for i in n.input]
        return
    for n in g.nodes:
        n.input[:] = [replacement if i == out else i for i in n.input]


def add_bias_after(g, matmul, bias):
    out = matmul.output[0]
    users = g.consumers(out)
    if len(users) == 1 and users[0].op_type == "Add" and const_operand(g, users[0]):
        add = users[0]
        c = const_operand(g, add)[1]
        add.input[:] = [out, g.const("b", (g.consts[c].astype(np.float64) + bias).astype(np.float32))]
        return
    raw = g.fresh(out)
    matmul.output[0] = raw
    g.nodes.insert(g.nodes.index(matmul) + 1,
                   helper.make_node("Add", [raw, g.const("b", bias.astype(np.float32))], [out],
                                    name=g.fresh(matmul.name + "_bias")))


def rewrite(g):
    out = []
    for node in g.nodes:
        op = node.op_type
        if op == "Clip" and len(node.input) > 1:
            out += rewrite_clip(g, node)
        elif op in ("Squeeze", "Unsqueeze"):
            out += rewrite_reshape_like(g, node)
        elif op == "Resize":
            out += rewrite_resize(g, node)
        elif op == "If":
            raise Refused(f"{label(node)}: a branch on a computed value")
        elif op in ("Loop", "Scan", "NonZero", "NonMaxSuppression", "TopK", "Unique"):
            raise Refused(f"{label(node)}: the data decides its shape or control flow")
        else:
            out.append(node)
    g.nodes = out


# ---------------------------------------------------------------------------------------------

def fix_input(g, size):
    if len(g.inputs) != 1:
        raise Refused(f"the network has {len(g.inputs)} inputs; a depth network takes one picture")
    t = g.inputs[0].type.tensor_type
    if t.elem_type != TensorProto.FLOAT:
        raise Refused(f"input {g.inputs[0].name} is not FP32; export the network in FP32")
    dims = [d.dim_value if d.HasField("dim_value") else None for d in t.shape.dim]
    if len(dims) != 4 or dims[1] not in (3, None):
        raise Refused(f"input {g.inputs[0].name} is not a 1x3xHxW picture (shape {dims})")
    if size:
        width, height = size
    elif dims[2] and dims[3]:
        width, height = dims[3], dims[2]
    else:
        raise Refused(f"input {g.inputs[0].name} has no fixed size; give --size WxH")
    g.inputs = [helper.make_tensor_value_info(g.inputs[0].name, TensorProto.FLOAT, [1, 3, height, width])]
    for o in g.outputs:
        o.type.tensor_type.ClearField("shape")
    return width, height


def prepare(model, size):
    if any(o.domain not in ("", "ai.onnx") for o in model.opset_import):
        raise Refused("the network uses operators outside the standard ONNX domain")
    for t in model.graph.initializer:
        if t.data_type == TensorProto.FLOAT16:
            raise Refused(f"initializer {t.name} is FP16; export the network in FP32")
    g = Graph(model)
    width, height = fix_input(g, size)
    for _ in range(100):
        g.infer_shapes()
        if not fold_constants(g):
            break
    g.remove_unused()
    g.infer_shapes()
    rewrite(g)
    g.infer_shapes()
    while fold_affine(g):
        g.infer_shapes()
    g.remove_unused()
    result = g.build()
    # the output's shape as inferred now, so readers see the fixed size
    inferred = shape_inference.infer_shapes(result)
    del result.graph.output[:]
    result.graph.output.extend(inferred.graph.output)
    onnx.checker.check_model(result)
    return result, width, height


def find_checker(explicit):
    candidates = [explicit, os.environ.get("OVISTRA_CHECK_DEPTH_MODEL"), shutil.which("ovistra-check-depth-model"),
                  os.path.join(HERE, "..", "build", "ovistra-check-depth-model")]
    for c in candidates:
        if c and os.access(c, os.X_OK):
            return c
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("model", help="the ONNX export")
    where = parser.add_mutually_exclusive_group(required=True)
    where.add_argument("--quality", choices=sorted(PACKAGED), help="save under this quality's packaged name")
    where.add_argument("--out", help="save to this file")
    parser.add_argument("--size", help="input size WxH (default: the export's own fixed size)")
    parser.add_argument("--models-dir", default=os.path.join(HERE, "..", "build", "resources", "models"),
                        help="where --quality saves (default: the build tree's resources/models)")
    parser.add_argument("--checker", help="ovistra-check-depth-model to run the trial inference with")
    args = parser.parse_args()

    size = None
    if args.size:
        try:
            w, h = (int(v) for v in args.size.lower().split("x"))
            if w <= 0 or h <= 0:
                raise ValueError
            size = (w, h)
        except ValueError:
            parser.error("--size takes WxH, e.g. 518x294")
    checker = find_checker(args.checker)
    if not checker:
        print("prepare-depth-model: cannot find ovistra-check-depth-model (build Ovistra, or pass --checker)",
              file=sys.stderr)
        return 2
    dest = args.out or os.path.join(args.models_dir, PACKAGED[args.quality][0])

    try:
        model = onnx.load(args.model)
    except Exception as e:  # a damaged or foreign file
        print(f"prepare-depth-model: {args.model} is not an ONNX model: {e}", file=sys.stderr)
        return 1
    try:
        result, width, height = prepare(model, size)
    except Refused as e:
        print(f"prepare-depth-model: refused: {e}", file=sys.stderr)
        return 1
    except onnx.checker.ValidationError as e:
        print(f"prepare-depth-model: the rewritten network does not pass onnx.checker: {e}", file=sys.stderr)
        return 1

    os.makedirs(os.path.dirname(os.path.abspath(dest)), exist_ok=True)
    fd, tmp = tempfile.mkstemp(prefix=".prepare-", suffix=".onnx", dir=os.path.dirname(os.path.abspath(dest)))
    os.close(fd)
    umask = os.umask(0)
    os.umask(umask)
    try:
        onnx.save(result, tmp)
        os.chmod(tmp, 0o666 & ~umask)  # a model file like any other, not mkstemp's private one
        trial = subprocess.run([checker, "--cpu", tmp], capture_output=True, text=True)
        report = trial.stdout.strip().splitlines()
        if trial.returncode != 0:
            reason = report[-1] if report else trial.stderr.strip()
            reason = reason[len("refused: "):] if reason.startswith("refused: ") else reason
            print(f"prepare-depth-model: refused: {reason}", file=sys.stderr)
            return 1
        os.replace(tmp, dest)
    finally:
        if os.path.exists(tmp):
            os.remove(tmp)
    if args.quality and (width, height) != PACKAGED[args.quality][1:]:
        print(f"note: {width}x{height} differs from the packaged {args.quality} model's "
              f"{PACKAGED[args.quality][1]}x{PACKAGED[args.quality][2]}; Ovistra uses the file's own size")
    print(f"wrote {dest} ({width}x{height}); trial inference {report[-1] if report else ''}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
