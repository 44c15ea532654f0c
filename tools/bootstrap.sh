#!/usr/bin/env bash
# Installs everything the builds and tests need on a Debian 12 machine, then
# builds the mingw-w64 dependency prefix once into a cache folder outside the
# checkout. Idempotent: a second run only checks. Prints MINGW_DEPS_PREFIX=...
# as its last line.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cache_root="${XDG_CACHE_HOME:-$HOME/.cache}/tarnwick"
mkdir -p "$cache_root"

packages=(
  # toolchain and build
  cmake ninja-build ccache dpkg-dev pkg-config g++ clang libclang-rt-14-dev
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  libz-mingw-w64-dev
  # wine and display
  wine wine64 xvfb x11-apps imagemagick
  # ffprobe and pngcheck read back the recordings' GIF and APNG files
  ffmpeg pngcheck
  # the pointer and keyboard tests drive the viewer window through the X server;
  # the clipboard tests read and set the X clipboard wine bridges to Windows'
  xdotool xclip
  # Vulkan
  mesa-vulkan-drivers libvulkan-dev glslc spirv-tools vulkan-validationlayers
  # vkd3d-compiler reads the panel's assembled shader containers (their
  # checksum, their program to SPIR-V) in the native tests
  vkd3d-compiler
  # rsvg-convert rasterises the panel icons' sources (assets/icons)
  librsvg2-bin
  # fonts
  fonts-liberation fonts-dejavu-core
  fonts-inter-variable
  # Open Sans stands in for the panel text's UI faces (natively and in the
  # wine prefix)
  fonts-open-sans
  # native build of the portable libraries
  googletest libgtest-dev libgmock-dev libbenchmark-dev libopenexr-dev libimath-dev libdraco-dev
  libmeshoptimizer-dev libzstd-dev libdeflate-dev libstb-dev libfmt-dev zlib1g-dev libjpeg62-turbo-dev
  # libspng decodes PNG pictures
  libspng-dev
  # the JPEG library's SIMD for the mingw build; djpeg for the JPEG tests' references
  nasm libjpeg-turbo-progs
  # libblosc makes the Blosc frames of the node-value tests; OpenVDB's python
  # module and the NanoVDB converter write the volume tests' files
  libblosc-dev python3-openvdb libnanovdb-tools
  # liblz4 checks the USD crate reader's LZ4 blocks natively
  liblz4-dev
  # cwebp and dwebp make and check the lossless WebP tests' pictures; libwebp is
  # the benchmark's reference
  webp libwebp-dev
  # apngasm makes the animated PNG of the animated-frame tests
  apngasm
  # tiffcp and tiffset write the TIFF tests' pictures and read them back
  libtiff-tools
  # the model benchmarks' references: tinygltf for glTF, assimp's command for FBX
  libtinygltf-dev assimp-utils
  # the skeleton fit benchmark's peers: OpenVDB's mesh-to-SDF for the shape grid,
  # CGAL's mean-curvature-flow skeleton (with Eigen) for the shape skeleton
  libopenvdb-dev libcgal-dev libeigen3-dev
  # the timeline benchmark's peer: KDL's Levenberg-Marquardt chain solver
  liborocos-kdl-dev
  # the picture thumbnail timing's peer (vipsthumbnail)
  libvips-tools
  # prusa-slicer slices the G-code tests' sample (tools/make-print-samples.sh)
  prusa-slicer
  # tiled's example maps (in its documentation folder) and tmxrasterizer,
  # the tile-map tests' samples and reference drawings
  tiled
)
# npm fetches ase-parser, whose sample and reading the sprite tests compare
# with (tools/make-sprite-samples.sh); a Node.js from elsewhere brings its
# own npm, which Debian's package would conflict with.
command -v npm >/dev/null || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "bootstrap: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Source packages of the mingw dependencies, NAME=VERSION, one per line:
# only what a Windows target links. Versions are pinned: the mirror holds no
# source files for security updates, and one 404 inside a combined
# `apt-get source` call extracts nothing, so each is fetched on its own.
sources=(
  imath=3.1.6-1
  openexr=3.1.5-5
  draco=1.5.5+dfsg-2
  meshoptimizer=0.18+dfsg-2
  libzstd=1.5.4+dfsg2-5
  libdeflate=1.14-1
  libjpeg-turbo=1:2.1.5-2
  fmtlib=9.1.0+ds1-2
  libspng=0.7.3-3
)

# True when the .dsc of NAME at VERSION and every file it lists are in SRC
# (file names carry no epoch).
have_source() {  # have_source SRC NAME VERSION
  local dsc="$1/$2_${3#*:}.dsc" file
  [[ -f "$dsc" ]] || return 1
  for file in $(awk '/^Files:/ { on = 1; next } /^[^ ]/ { on = 0 } on { print $3 }' "$dsc"); do
    [[ -f "$1/$file" ]] || return 1
  done
}

toolchain="$here/cmake/mingw-w64-x86_64.cmake"
deps_script="$here/tools/build-mingw-deps.sh"
# The key covers what the dependencies are built from and how (this
# script's part from have_source on), not the package list above it: a test
# tool added there must not move the prefix, whose path is in every Windows
# unit's compile line and so in the compiler cache's key.
key="$( { printf '%s\n' "${sources[@]}"; cat "$toolchain" "$deps_script"; sed -n '/^have_source()/,$p' "${BASH_SOURCE[0]}";
          x86_64-w64-mingw32-g++-posix -dumpversion; cmake --version | head -1;
          dpkg-query -W -f='${Version}\n' googletest libfmt-dev libstb-dev libvulkan-dev libz-mingw-w64-dev; } \
        | sha256sum | cut -c1-12)"
deps="$cache_root/deps-mingw-$key"

if [[ ! -f "$deps/.complete" ]]; then
  echo "bootstrap: building the mingw dependencies into $deps" >&2
  if ! grep -rqs '^deb-src' /etc/apt/sources.list /etc/apt/sources.list.d/ \
     && ! grep -rqs 'Types:.*deb-src' /etc/apt/sources.list.d/; then
    if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
      sed -i 's/^Types: deb$/Types: deb deb-src/' /etc/apt/sources.list.d/debian.sources
    else
      sed -n 's/^deb /deb-src /p' /etc/apt/sources.list > /etc/apt/sources.list.d/tarnwick-src.list
    fi
    apt-get update -qq
  fi
  src="$cache_root/src"
  mkdir -p "$src"
  for s in "${sources[@]}"; do
    have_source "$src" "${s%%=*}" "${s#*=}" && continue
    (cd "$src" && apt-get source --download-only -qq "$s" >/dev/null 2>&1) \
      || (cd "$src" && apt-get source --download-only "$s")
  done
  rm -rf "$deps.tmp"
  bash "$deps_script" "$src" "$deps.tmp" "$toolchain" "$cache_root" "${sources[@]}"
  # pkg-config files hold absolute paths: point them at the final folder.
  grep -rlF --include='*.pc' --include='*.cmake' "$deps.tmp" "$deps.tmp" \
    | xargs -r sed -i "s|$deps.tmp|$deps|g"
  touch "$deps.tmp/.complete"
  rm -rf "$deps"
  mv "$deps.tmp" "$deps"
fi
echo "MINGW_DEPS_PREFIX=$deps"
