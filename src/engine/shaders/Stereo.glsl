// The stereo shader program: the two-eye warp, the five depth-refinement kernels and the
// on-screen-display quad. The GL backend compiles one stage per entry point, prefixing
// "#version 430 core" and "#define STAGE_<entry point>".
//
// Conventions: texture coordinates run from (0, 0) at the top-left to (1, 1) at the bottom-right
// (texture row 0 is the top row of the image); normalised device coordinates run from -1 to 1
// with y upward; depth is one float in the red channel, 0 = far, 1 = near. Every sampler clamps
// to the edge. Every kernel runs one invocation per texel of the texture it writes, in 16 x 16
// groups, and returns at once for an invocation outside that texture.

#if defined(STAGE_warpVertex)
layout(location = 0) in vec2 meshPosition;
layout(std140, binding = 1) uniform WarpUniforms {
    float eyeSign;
    float strength;
    float convergence;
    float invert;
    float edgeBand;
    float depthTexel;
    float fitX;
    float fitY;
} warp;
layout(binding = 0) uniform sampler2D depthTexture;
out vec2 uv;

void main() {
    vec2 ndc = meshPosition;
    vec2 texUV = vec2(ndc.x * 0.5 + 0.5, 0.5 - ndc.y * 0.5);
    // The bottom 2 % reuses the depth of the row at 98 % (the model's last rows are noise). The
    // top edge is left alone: every treatment of a top band bent or sheared the picture's top.
    vec2 depthUV = vec2(texUV.x, min(texUV.y, 0.98));
    // One-sided maximum over this texel and the two toward the eye's shift: the depth step moves
    // into the background only where the gap beside a near object opens, so the stretched mesh
    // smears background, not the object's edge. Taking both sides dragged the background along.
    float d = 0.0;
    for (int k = 0; k < 3; ++k) {
        vec2 tap = clamp(depthUV + vec2(float(k) * warp.depthTexel * warp.eyeSign, 0.0), 0.0, 1.0);
        float t = textureLod(depthTexture, tap, 0.0).r;
        t = t + (1.0 - 2.0 * t) * warp.invert;
        d = max(d, t);
    }
    // Fade at the left and right borders only: a horizontal shift there makes the eyes' content
    // boundaries disagree. Top and bottom edges stay identical in both eyes.
    float fade = smoothstep(0.0, warp.edgeBand, min(texUV.x, 1.0 - texUV.x));
    float disparity = (d - warp.convergence) * warp.strength * fade;
    // Depth test "less" on 1 - d: where the mesh folds over itself the nearer surface wins.
    gl_Position = vec4((ndc.x + warp.eyeSign * disparity * 2.0) * warp.fitX, ndc.y * warp.fitY,
                       clamp(1.0 - d, 0.001, 0.999), 1.0);
    uv = texUV;
}
#endif

#if defined(STAGE_warpFragment)
// Unit 1: unit 0 holds the vertex stage's depth, and a program binds samplers for all stages.
layout(binding = 1) uniform sampler2D colorTexture;  // trilinear, anisotropy up to 8
in vec2 uv;
layout(location = 0) out vec4 fragColor;

void main() {
    // Captured frames are opaque; their fourth byte carries no meaning.
    fragColor = vec4(texture(colorTexture, uv).rgb, 1.0);
}
#endif

#if defined(STAGE_smoothDepth)
// 5 x 5 bilateral filter of the raw model output: smooths per-character depth noise on flat
// areas while keeping object outlines sharp.
layout(local_size_x = 16, local_size_y = 16) in;
layout(binding = 0) uniform sampler2D source;
layout(r32f, binding = 1) uniform writeonly image2D smoothed;

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(smoothed);
    if (p.x >= size.x || p.y >= size.y) {
        return;
    }
    ivec2 last = textureSize(source, 0) - 1;
    float centre = texelFetch(source, clamp(p, ivec2(0), last), 0).r;
    float sum = 0.0;
    float weights = 0.0;
    for (int j = -2; j <= 2; ++j) {
        for (int i = -2; i <= 2; ++i) {
            float n = texelFetch(source, clamp(p + ivec2(i, j), ivec2(0), last), 0).r;
            float dd = n - centre;
            float w = exp(-float(i * i + j * j) / (2.0 * 1.3 * 1.3)) * exp(-dd * dd / (2.0 * 0.06 * 0.06));
            sum += w * n;
            weights += w;
        }
    }
    imageStore(smoothed, p, vec4(sum / max(weights, 1e-5)));
}
#endif

#if defined(STAGE_dilateDepth)
// Plus-shaped maximum: grows near objects by one texel so the warp carries their anti-aliased
// fringes with them. No diagonal taps.
layout(local_size_x = 16, local_size_y = 16) in;
layout(binding = 0) uniform sampler2D source;
layout(r32f, binding = 1) uniform writeonly image2D dilated;

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(dilated);
    if (p.x >= size.x || p.y >= size.y) {
        return;
    }
    ivec2 last = textureSize(source, 0) - 1;
    const ivec2 taps[5] = ivec2[5](ivec2(0, 0), ivec2(-1, 0), ivec2(1, 0), ivec2(0, -1), ivec2(0, 1));
    float m = 0.0;
    for (int k = 0; k < 5; ++k) {
        m = max(m, texelFetch(source, clamp(p + taps[k], ivec2(0), last), 0).r);
    }
    imageStore(dilated, p, vec4(m));
}
#endif

#if defined(STAGE_voidMask)
// Marks featureless texels (flat backgrounds, letterbox bars) at the depth map's size. Flatness
// alone decides: a flat region is void at any brightness.
layout(local_size_x = 16, local_size_y = 16) in;
layout(binding = 0) uniform sampler2D colorFrame;
layout(r8, binding = 1) uniform writeonly image2D mask;

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(mask);
    if (p.x >= size.x || p.y >= size.y) {
        return;
    }
    float W = float(size.x);
    float H = float(size.y);
    float u = (float(p.x) + 0.5) / W;
    float v = (float(p.y) + 0.5) / H;
    float lo = 1e9;
    float hi = -1e9;
    for (int k = -2; k <= 2; ++k) {
        vec3 c = textureLod(colorFrame, vec2(clamp(u + float(k) / W, 0.0, 1.0), v), 0.0).rgb;
        float luma = dot(c, vec3(0.299, 0.587, 0.114));
        lo = min(lo, luma);
        hi = max(hi, luma);
    }
    imageStore(mask, p, vec4(hi - lo < 0.04 ? 1.0 : 0.0));
}
#endif

#if defined(STAGE_bridgeVoid)
// Replaces the depth inside vertical runs of void texels by an interpolation between the content
// above and below the run: the model's guess inside a featureless area is noise.
layout(local_size_x = 16, local_size_y = 16) in;
layout(binding = 0) uniform sampler2D source;
layout(binding = 1) uniform sampler2D mask;
layout(r32f, binding = 2) uniform writeonly image2D bridged;

const int REACH = 128;
int columnX;
int lastRow;

bool isVoid(int row) {
    return texelFetch(mask, ivec2(columnX, clamp(row, 0, lastRow)), 0).r > 0.5;
}

float depthAt(int row) {
    return texelFetch(source, ivec2(columnX, clamp(row, 0, lastRow)), 0).r;
}

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(bridged);
    if (p.x >= size.x || p.y >= size.y) {
        return;
    }
    columnX = p.x;
    lastRow = size.y - 1;
    int y = p.y;
    int yv = -1;
    for (int k = 0; k <= 3 && yv < 0; ++k) {
        if (isVoid(y - k)) {
            yv = clamp(y - k, 0, lastRow);
        } else if (isVoid(y + k)) {
            yv = clamp(y + k, 0, lastRow);
        }
    }
    if (yv < 0) {
        imageStore(bridged, p, vec4(depthAt(y)));
        return;
    }
    int y0 = yv;
    while (y0 > 0 && yv - y0 < REACH && isVoid(y0 - 1)) {
        --y0;
    }
    int y1 = yv;
    while (y1 < lastRow && y1 - yv < REACH && isVoid(y1 + 1)) {
        ++y1;
    }
    bool hasAbove = y0 > 0 && yv - y0 < REACH;
    bool hasBelow = y1 < lastRow && y1 - yv < REACH;
    // The anchors skip three further rows: the model's boundary rows still blend the void's noise.
    float dA = depthAt(max(y0 - 4, 0));
    float dB = depthAt(min(y1 + 4, lastRow));
    float d;
    if (hasAbove && hasBelow) {
        float t = clamp(float(y - y0 + 1) / float(y1 - y0 + 2), 0.0, 1.0);
        d = mix(dA, dB, t);
    } else if (hasBelow) {
        d = dB;  // the run reaches the top edge or is longer than REACH above
    } else if (hasAbove) {
        d = dA;
    } else {
        d = depthAt(y);
    }
    imageStore(bridged, p, vec4(d));
}
#endif

#if defined(STAGE_jbuUpsample)
// Joint bilateral upsampling of the low-resolution depth to the refined size, guided by the
// colour frame, with motion compensation and edge snapping.
layout(local_size_x = 16, local_size_y = 16) in;
layout(binding = 0) uniform sampler2D lowDepth;
layout(binding = 1) uniform sampler2D colorFrame;
layout(r16f, binding = 2) uniform writeonly image2D refined;
// Global image motion since the depth map's source frame: sampling the stale depth at uv - shift
// keeps it registered to scrolling or panning content between model updates.
uniform vec2 shift;

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(refined);
    if (p.x >= size.x || p.y >= size.y) {
        return;
    }
    vec2 uv = (vec2(p) + 0.5) / vec2(size);
    vec2 lowSize = vec2(textureSize(lowDepth, 0));
    vec3 centre = textureLod(colorFrame, uv, 0.0).rgb;
    float sum = 0.0;
    float weights = 0.0;
    float lo = 1e9;
    float hi = -1e9;
    for (int j = -2; j <= 2; ++j) {
        for (int i = -2; i <= 2; ++i) {
            vec2 offs = vec2(float(i), float(j)) / lowSize;
            float d = textureLod(lowDepth, uv + offs - shift, 0.0).r;
            vec3 c = textureLod(colorFrame, uv + offs, 0.0).rgb;
            vec3 dc = c - centre;
            float w = exp(-float(i * i + j * j) / (2.0 * 1.6 * 1.6)) * exp(-dot(dc, dc) / (2.0 * 0.08 * 0.08));
            sum += w * d;
            weights += w;
            lo = min(lo, d);
            hi = max(hi, d);
        }
    }
    float dOut = sum / max(weights, 1e-5);
    // Edge snap: gentle gradients stay untouched; across real depth edges the soft ramp is pulled
    // into a few texels, narrowing the blurry band the warp would stretch around moving objects.
    // The range sigma stays at 0.08: a tighter, stronger snap turned outlines into hard edges.
    float snap = smoothstep(0.08, 0.20, hi - lo) * 0.6;
    float target = dOut > (lo + hi) * 0.5 ? hi : lo;
    imageStore(refined, p, vec4(mix(dOut, target, snap)));
}
#endif

#if defined(STAGE_osdVertex)
layout(std140, binding = 0) uniform OSDUniforms {
    float x0;
    float y0;
    float x1;
    float y1;
    float alpha;
} osd;
out vec2 texCoord;
out float fade;

void main() {
    // Triangle strip: bottom-left, bottom-right, top-left, top-right. Texture row 0 is the top of
    // the pill.
    int id = gl_VertexID;
    vec2 corner = vec2((id & 1) == 0 ? osd.x0 : osd.x1, id < 2 ? osd.y0 : osd.y1);
    texCoord = vec2((id & 1) == 0 ? 0.0 : 1.0, id < 2 ? 1.0 : 0.0);
    fade = osd.alpha;
    gl_Position = vec4(corner, 0.0, 1.0);
}
#endif

#if defined(STAGE_osdFragment)
layout(binding = 0) uniform sampler2D pill;  // premultiplied alpha
in vec2 texCoord;
in float fade;
layout(location = 0) out vec4 fragColor;

void main() {
    fragColor = texture(pill, texCoord) * fade;
}
#endif
