#!/usr/bin/env python3
"""Builds the public depth-network architectures users drop into Ovistra, with random weights,
and exports them with torch.onnx.export exactly as their authors do (no export-time changes):

  vit-dpt  a ViT/14 encoder (class token added with `expand`, position embedding interpolated
           bicubically to the input's patch grid at run time, LayerNorm, LayerScale, GELU MLP,
           timm-style attention) with a DPT head (reassemble, fusion, bilinear upsampling, a final
           resize to the input size and `squeeze` of the channel axis);
  cnn      a MiDaS-small-style network: an inverted-residual encoder with ReLU6 and batch norm,
           a RefineNet decoder with bilinear upsampling and the same head.

They serve the tests (tiny sizes) and the bench (the full ViT-S/14 + DPT, 24.8 M parameters, and
the full small CNN). With --reference the script also writes the input it fed torch and torch's
output, as raw little-endian float32 (`<out>.input.f32`, `<out>.output.f32`), so that a program
can compare another runtime's result with torch's.

  --model NAME=ARCH:SCALE:WxH:OPSET[:VARIANT] (repeatable), written to DIR/NAME.onnx

VARIANT `cubic-head` upsamples features bicubically inside the head: a computed tensor resized
with cubic interpolation, which OpenCV 4.6 cannot run and no exact rewrite replaces.
VARIANT `nan-weights` is a checkpoint of a training run that diverged: its first weight tensor
is NaN, so the network computes NaN everywhere.
"""
import argparse
import os
import sys

import torch
import torch.nn as nn
import torch.nn.functional as F

PATCH = 14


class Attention(nn.Module):
    def __init__(self, dim, heads):
        super().__init__()
        self.heads = heads
        self.scale = (dim // heads) ** -0.5
        self.qkv = nn.Linear(dim, dim * 3)
        self.proj = nn.Linear(dim, dim)

    def forward(self, x):
        b, n, c = x.shape
        qkv = self.qkv(x).reshape(b, n, 3, self.heads, c // self.heads).permute(2, 0, 3, 1, 4)
        q, k, v = qkv[0] * self.scale, qkv[1], qkv[2]
        attn = (q @ k.transpose(-2, -1)).softmax(dim=-1)
        return self.proj((attn @ v).transpose(1, 2).reshape(b, n, c))


class LayerScale(nn.Module):
    def __init__(self, dim):
        super().__init__()
        self.gamma = nn.Parameter(torch.empty(dim).uniform_(0.5, 1.5))

    def forward(self, x):
        return x * self.gamma


class Block(nn.Module):
    def __init__(self, dim, heads):
        super().__init__()
        self.norm1 = nn.LayerNorm(dim, eps=1e-6)
        self.attn = Attention(dim, heads)
        self.ls1 = LayerScale(dim)
        self.norm2 = nn.LayerNorm(dim, eps=1e-6)
        self.fc1 = nn.Linear(dim, dim * 4)
        self.fc2 = nn.Linear(dim * 4, dim)
        self.ls2 = LayerScale(dim)
        for norm in (self.norm1, self.norm2):
            nn.init.uniform_(norm.weight, 0.5, 1.5)
            nn.init.uniform_(norm.bias, -0.2, 0.2)

    def forward(self, x):
        x = x + self.ls1(self.attn(self.norm1(x)))
        return x + self.ls2(self.fc2(F.gelu(self.fc1(self.norm2(x)))))


class ResidualConvUnit(nn.Module):
    def __init__(self, c):
        super().__init__()
        self.conv1 = nn.Conv2d(c, c, 3, padding=1)
        self.conv2 = nn.Conv2d(c, c, 3, padding=1)

    def forward(self, x):
        return x + self.conv2(F.relu(self.conv1(F.relu(x))))


class Fusion(nn.Module):
    def __init__(self, c, mode="bilinear"):
        super().__init__()
        self.rcu1 = ResidualConvUnit(c)
        self.rcu2 = ResidualConvUnit(c)
        self.out = nn.Conv2d(c, c, 1)
        self.mode = mode

    def forward(self, x, skip=None):
        if skip is not None:
            x = x + self.rcu1(skip)
        x = self.rcu2(x)
        if self.mode == "cubic":
            x = F.interpolate(x, scale_factor=2, mode="bicubic", align_corners=False)
        else:
            x = F.interpolate(x, scale_factor=2, mode="bilinear", align_corners=True)
        return self.out(x)


class Head(nn.Module):
    """The DPT/MiDaS output head; the result is resized to the input size and squeezed."""

    def __init__(self, c):
        super().__init__()
        self.conv1 = nn.Conv2d(c, c // 2, 3, padding=1)
        self.conv2 = nn.Conv2d(c // 2, 16, 3, padding=1)
        self.conv3 = nn.Conv2d(16, 1, 1)
        nn.init.constant_(self.conv3.bias, 0.5)

    def forward(self, x, h, w):
        x = F.interpolate(self.conv1(x), scale_factor=2, mode="bilinear", align_corners=True)
        x = F.relu(self.conv3(F.relu(self.conv2(x))))
        x = F.interpolate(x, size=(h, w), mode="bilinear", align_corners=True)
        return torch.squeeze(x, dim=1)


class VitDpt(nn.Module):
    def __init__(self, dim, depth, heads, features, grid, variant):
        super().__init__()
        self.patch = nn.Conv2d(3, dim, PATCH, stride=PATCH)
        self.cls_token = nn.Parameter(torch.randn(1, 1, dim) * 0.5)
        self.pos_embed = nn.Parameter(torch.randn(1, 1 + grid * grid, dim) * 0.5)
        self.grid = grid
        self.blocks = nn.ModuleList([Block(dim, heads) for _ in range(depth)])
        self.norm = nn.LayerNorm(dim, eps=1e-6)
        nn.init.uniform_(self.norm.weight, 0.5, 1.5)
        self.taps = [round((i + 1) * depth / 4) - 1 for i in range(4)]
        self.project = nn.ModuleList([nn.Conv2d(dim, features, 1) for _ in range(4)])
        self.resize = nn.ModuleList([
            nn.ConvTranspose2d(features, features, 4, stride=4),
            nn.ConvTranspose2d(features, features, 2, stride=2),
            nn.Identity(),
            nn.Conv2d(features, features, 3, stride=2, padding=1),
        ])
        self.fusion = nn.ModuleList([Fusion(features, "cubic" if variant == "cubic-head" and i == 0 else "bilinear")
                                     for i in range(4)])
        self.head = Head(features)

    def interpolate_pos_encoding(self, x, h, w):
        class_pos = self.pos_embed[:, 0]
        patch_pos = self.pos_embed[:, 1:]
        dim = x.shape[-1]
        h0, w0 = h // PATCH, w // PATCH
        patch_pos = patch_pos.reshape(1, self.grid, self.grid, dim).permute(0, 3, 1, 2)
        patch_pos = F.interpolate(patch_pos, size=(h0, w0), mode="bicubic", align_corners=False)
        patch_pos = patch_pos.permute(0, 2, 3, 1).view(1, -1, dim)
        return torch.cat((class_pos.unsqueeze(0), patch_pos), dim=1)

    def forward(self, image):
        b, _, h, w = image.shape
        x = self.patch(image).flatten(2).transpose(1, 2)
        x = torch.cat((self.cls_token.expand(x.shape[0], -1, -1), x), dim=1)
        x = x + self.interpolate_pos_encoding(x, h, w)
        taps = []
        for i, block in enumerate(self.blocks):
            x = block(x)
            if i in self.taps:
                taps.append(self.norm(x))
        gh, gw = h // PATCH, w // PATCH
        feats = []
        for i, t in enumerate(taps):
            t = t[:, 1:].permute(0, 2, 1).reshape(t.shape[0], t.shape[-1], gh, gw)
            feats.append(self.resize[i](self.project[i](t)))
        y = self.fusion[3](feats[3])
        y = F.interpolate(y, size=feats[2].shape[2:], mode="bilinear", align_corners=True)
        y = self.fusion[2](y, feats[2])
        y = F.interpolate(y, size=feats[1].shape[2:], mode="bilinear", align_corners=True)
        y = self.fusion[1](y, feats[1])
        y = F.interpolate(y, size=feats[0].shape[2:], mode="bilinear", align_corners=True)
        y = self.fusion[0](y, feats[0])
        return self.head(y, h, w)


def conv_bn(cin, cout, k, stride, groups=1, act=True):
    layers = [nn.Conv2d(cin, cout, k, stride, k // 2, groups=groups, bias=False), nn.BatchNorm2d(cout)]
    if act:
        layers.append(nn.ReLU6())
    return nn.Sequential(*layers)


class InvertedResidual(nn.Module):
    def __init__(self, cin, cout, stride, expand):
        super().__init__()
        mid = cin * expand
        self.body = nn.Sequential(conv_bn(cin, mid, 1, 1), conv_bn(mid, mid, 3, stride, groups=mid),
                                  conv_bn(mid, cout, 1, 1, act=False))
        self.residual = stride == 1 and cin == cout

    def forward(self, x):
        y = self.body(x)
        return x + y if self.residual else y


class MidasSmall(nn.Module):
    def __init__(self, widths, repeats, features):
        super().__init__()
        self.stem = conv_bn(3, widths[0], 3, 2)
        stages, cin = [], widths[0]
        for i, (c, n) in enumerate(zip(widths[1:], repeats)):
            blocks = []
            for j in range(n):
                blocks.append(InvertedResidual(cin, c, 2 if j == 0 else 1, 4))
                cin = c
            stages.append(nn.Sequential(*blocks))
        self.stages = nn.ModuleList(stages)
        self.project = nn.ModuleList([nn.Conv2d(c, features, 3, padding=1, bias=False) for c in widths[1:]])
        self.fusion = nn.ModuleList([Fusion(features) for _ in range(4)])
        self.head = Head(features)
        for m in self.modules():
            if isinstance(m, nn.BatchNorm2d):
                nn.init.uniform_(m.weight, 0.5, 1.5)
                nn.init.uniform_(m.bias, -0.1, 0.3)
                m.running_mean.uniform_(-0.1, 0.1)
                m.running_var.uniform_(0.5, 1.5)

    def forward(self, image):
        _, _, h, w = image.shape
        x = self.stem(image)
        feats = []
        for stage, project in zip(self.stages, self.project):
            x = stage(x)
            feats.append(project(x))
        y = self.fusion[3](feats[3])
        y = self.fusion[2](y, feats[2])
        y = self.fusion[1](y, feats[1])
        y = self.fusion[0](y, feats[0])
        return self.head(y, h, w)


# (arguments of the constructor) per architecture and scale
SCALES = {
    ("vit-dpt", "tiny"): lambda v: VitDpt(dim=32, depth=4, heads=2, features=16, grid=5, variant=v),
    ("vit-dpt", "full"): lambda v: VitDpt(dim=384, depth=12, heads=6, features=64, grid=37, variant=v),
    ("cnn", "tiny"): lambda v: MidasSmall(widths=[8, 8, 12, 16, 24], repeats=[1, 1, 1, 1], features=16),
    ("cnn", "full"): lambda v: MidasSmall(widths=[32, 32, 48, 136, 384], repeats=[2, 3, 4, 3], features=64),
}


def export(name, spec, outdir, reference):
    arch, scale, size, opset, *variant = spec.split(":")
    variant = variant[0] if variant else ""
    width, height = (int(v) for v in size.split("x"))
    if (arch, scale) not in SCALES:
        raise SystemExit(f"unknown architecture/scale {arch}:{scale}")
    torch.manual_seed(sum(map(ord, name)))
    model = SCALES[(arch, scale)](variant).eval()
    if variant == "nan-weights":
        with torch.no_grad():
            next(model.parameters()).fill_(float("nan"))
    image = torch.randn(1, 3, height, width)
    path = os.path.join(outdir, name + ".onnx")
    with torch.no_grad():
        torch.onnx.export(model, image, path + ".tmp", opset_version=int(opset),
                          input_names=["image"], output_names=["depth"])
        os.replace(path + ".tmp", path)
        if reference:
            out = model(image).numpy().astype("<f4")
            image.numpy().astype("<f4").tofile(path[:-5] + ".input.f32")
            out.tofile(path[:-5] + ".output.f32")
    params = sum(p.numel() for p in model.parameters())
    print(f"{name}: {arch} {scale} {width}x{height} opset {opset} {params / 1e6:.1f} M parameters")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--out", required=True, metavar="DIR")
    parser.add_argument("--model", action="append", required=True)
    parser.add_argument("--reference", action="store_true")
    parser.add_argument("--threads", type=int, default=2)
    args = parser.parse_args()
    torch.set_num_threads(args.threads)
    os.makedirs(args.out, exist_ok=True)
    for item in args.model:
        name, _, spec = item.partition("=")
        export(name, spec, args.out, args.reference)
    return 0


if __name__ == "__main__":
    sys.exit(main())
