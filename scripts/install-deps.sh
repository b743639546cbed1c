#!/usr/bin/env bash
# Installs every Debian 12 package that building, running and testing Ovistra needs.
# Idempotent: installed packages are skipped, and `apt-get update` runs at most once,
# only when something is missing.
set -euo pipefail

PACKAGES=(
  # toolchain; ccache: every build compiles through it when it is installed
  build-essential cmake ninja-build pkg-config git ccache
  # the linker (lld links the test executables several times quicker than ld.bfd)
  lld
  # fuzz targets (`make fuzz`: clang's libFuzzer)
  clang libclang-rt-14-dev
  # `make tidy`: the static checks of .clang-tidy; `make format-check` (CI): the layout of .clang-format
  clang-tidy-14 clang-format-14
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # application and UI; the private headers for the X11 plugin's user time (src/platform/qt)
  qt6-base-dev qt6-base-dev-tools qt6-base-private-dev qt6-svg-dev qcoro-qt6-dev libqt6opengl6-dev
  # GPU (OpenGL 4.3 core through Mesa; llvmpipe under Xvfb)
  libgl-dev libegl-dev libglx-dev libgl1-mesa-dri libegl-mesa0 mesa-utils
  # depth model
  libopencv-dnn-dev libopencv-core-dev libopencv-imgproc-dev
  # generator of the packaged model files (build time)
  python3 python3-onnx python3-numpy
  # test-only: torch exports the test depth networks; pocl is a CPU OpenCL driver for the OpenCL path
  python3-torch pocl-opencl-icd
  # displays, capture, input
  libxcb1-dev libxcb-randr0-dev libxcb-shm0-dev libxcb-xtest0-dev libxcb-xfixes0-dev
  libxcb-ewmh-dev libxcb-icccm4-dev libxcb-keysyms1-dev libxcb-damage0-dev libx11-xcb-dev
  # crypto, video, audio, discovery, QR, archives
  libssl-dev libavcodec-dev libavutil-dev libswscale-dev libpulse-dev libavahi-client-dev
  libqrencode-dev zlib1g-dev libarchive-dev
  # dates in English and Thai (CLDR skeletons, the Buddhist-era year)
  libicu-dev
  # services the tests start: a private X server, a session bus, a sound server
  xvfb xauth x11-xserver-utils dbus dbus-x11 pulseaudio
  # the sound tests' tone player (pacat) and the ffmpeg tool of the encoder benchmark's baseline
  pulseaudio-utils ffmpeg
  # a real Xorg without a GPU, with several CRTCs, for the display-configuration tests
  xserver-xorg-core xserver-xorg-video-dummy
  # a window manager for the tests that move other programs' windows
  openbox
  # a system tray host for the tray icon tests, and xdotool, which finds its panel and clicks the icon
  trayer xdotool
  # test-only: reads the Remote Screen window's QR codes back, as the phone's camera does
  libzbar-dev
  # test-only: a case that times out while the application runs prints its threads' stacks
  gdb
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get -o DPkg::Lock::Timeout=600 update -q
$SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${missing[@]}"
