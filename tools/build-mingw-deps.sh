#!/usr/bin/env bash
# Builds the static mingw-w64 dependency prefix from Debian source packages.
# Usage: build-mingw-deps.sh SOURCE_DIR PREFIX TOOLCHAIN_FILE CACHE_ROOT NAME=VERSION...
# The NAME=VERSION pairs are the pinned source packages (bootstrap.sh's list);
# each is unpacked from its own .dsc in SOURCE_DIR. TW_JOBS caps the jobs.
set -euo pipefail
src="$1"; prefix="$2"; toolchain="$3"; cache_root="$4"; shift 4
declare -A pinned=()
for s in "$@"; do pinned["${s%%=*}"]="${s#*=}"; done
work="$(mktemp -d "$cache_root/deps-build.XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir -p "$prefix/include" "$prefix/lib/pkgconfig"
jobs="${TW_JOBS:-$(nproc)}"

launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_DIR="$cache_root/ccache"
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

unpack() {  # unpack NAME -> prints the source folder of the pinned version
  local version="${pinned[$1]:-}" dsc
  [[ -n "$version" ]] || { echo "deps: $1 has no pinned version" >&2; return 1; }
  # A .dsc file name carries no epoch; another version of NAME may lie
  # beside it in the source folder.
  dsc="$src/$1_${version#*:}.dsc"
  [[ -f "$dsc" ]] || { echo "deps: $dsc is missing" >&2; return 1; }
  (cd "$work" && dpkg-source --no-check -x "$dsc" "$work/$1" >"$work/$1-unpack.log" 2>&1) \
    || { echo "deps: cannot unpack $dsc" >&2; tail -20 "$work/$1-unpack.log" >&2; return 1; }
  echo "$work/$1"
}

cmake_dep() {  # cmake_dep NAME SOURCE_DIR [FLAGS...]
  local name="$1" dir="$2"; shift 2
  echo "deps: $name" >&2
  MINGW_DEPS_PREFIX="$prefix" cmake -S "$dir" -B "$work/build-$name" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF \
    -DFETCHCONTENT_FULLY_DISCONNECTED=ON "${launcher[@]}" "$@" >"$work/$name.log" 2>&1 \
    || { tail -50 "$work/$name.log"; exit 1; }
  cmake --build "$work/build-$name" -j"$jobs" >>"$work/$name.log" 2>&1 \
    || { tail -50 "$work/$name.log"; exit 1; }
  cmake --install "$work/build-$name" >>"$work/$name.log" 2>&1 \
    || { tail -50 "$work/$name.log"; exit 1; }
}

package_dep() {  # package_dep NAME SUBDIR [FLAGS...]: cmake_dep on SUBDIR ("." for all) of the pinned source
  local name="$1" sub="$2" dir
  shift 2
  dir="$(unpack "$name")"
  cmake_dep "$name" "$dir/$sub" "$@"
}

# One block per dependency, each in the background; a block that needs
# another one builds both in order inside it. Only what a Windows target
# links is built.

# googletest: the copy the googletest package installs (the same source).
cmake_dep googletest /usr/src/googletest -DINSTALL_GTEST=ON -DBUILD_GMOCK=ON &

# Imath must be in the prefix before OpenEXR looks for it; otherwise
# OpenEXR's configure tries to clone it.
(
  package_dep imath . -DPYTHON=OFF -DIMATH_INSTALL_PKG_CONFIG=ON
  package_dep openexr . -DOPENEXR_BUILD_TOOLS=OFF -DOPENEXR_INSTALL_TOOLS=OFF \
    -DOPENEXR_INSTALL_EXAMPLES=OFF -DOPENEXR_INSTALL_PKG_CONFIG=ON \
    -DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.a -DZLIB_INCLUDE_DIR=/usr/x86_64-w64-mingw32/include
) &

# zstd: the KTX2 decoder's Zstandard supercompression.
package_dep libzstd build/cmake -DZSTD_BUILD_PROGRAMS=OFF -DZSTD_BUILD_TESTS=OFF \
  -DZSTD_BUILD_SHARED=OFF -DZSTD_BUILD_STATIC=ON -DZSTD_MULTITHREAD_SUPPORT=ON &

# libjpeg-turbo: the static jpeg62 library only; NASM builds its SIMD.
package_dep libjpeg-turbo . -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
  -DWITH_TURBOJPEG=OFF -DREQUIRE_SIMD=ON -DCMAKE_ASM_NASM_COMPILER=nasm &

# draco: the glTF importer's compressed primitives. Its default features stay
# on (edgebreaker and point clouds); the tests, the JS glue and the
# transcoder are left out.
package_dep draco . -DDRACO_TESTS=OFF -DDRACO_JS_GLUE=OFF -DDRACO_TRANSCODER_SUPPORTED=OFF &

# meshoptimizer: the glTF importer's meshopt buffer views.
package_dep meshoptimizer . -DMESHOPT_BUILD_DEMO=OFF -DMESHOPT_BUILD_GLTFPACK=OFF &

# {fmt}: compiled once as a static library (the same version as natively).
package_dep fmtlib . -DFMT_DOC=OFF -DFMT_TEST=OFF -DFMT_INSTALL=ON &

# libdeflate: the EXR decoder's ZIP chunks. 1.14 has only a Makefile.
(
  echo "deps: libdeflate" >&2
  d="$(unpack libdeflate)"
  cc="x86_64-w64-mingw32-gcc-posix"
  command -v ccache >/dev/null && cc="ccache $cc"
  make -C "$d" -j"$jobs" CC="$cc" AR=x86_64-w64-mingw32-ar STATIC_LIB_SUFFIX=.a \
    DISABLE_SHARED=1 CFLAGS=-O2 libdeflate.a >"$work/libdeflate.log" 2>&1 \
    || { tail -50 "$work/libdeflate.log"; exit 1; }
  cp "$d/libdeflate.a" "$prefix/lib/"
  cp "$d/libdeflate.h" "$prefix/include/"
  sed -e "s|@PREFIX@|$prefix|; s|@LIBDIR@|$prefix/lib|; s|@INCDIR@|$prefix/include|; s|@VERSION@|1.14|" \
    "$d/libdeflate.pc.in" > "$prefix/lib/pkgconfig/libdeflate.pc"
) &

# libspng: the PNG decoder, over mingw's zlib. Its one source file is
# compiled here: 0.7.3's CMake file cannot build the static library alone.
# The pkg-config file takes Debian's name, spng, and the define that keeps
# spng.h from declaring its functions as imported from a DLL.
(
  echo "deps: libspng" >&2
  d="$(unpack libspng)"
  cc="x86_64-w64-mingw32-gcc-posix"
  command -v ccache >/dev/null && cc="ccache $cc"
  { $cc -O2 -DSPNG_STATIC -I/usr/x86_64-w64-mingw32/include -c "$d/spng/spng.c" -o "$work/spng.o" \
      && x86_64-w64-mingw32-ar rcs "$prefix/lib/libspng.a" "$work/spng.o"; } >"$work/libspng.log" 2>&1 \
    || { tail -50 "$work/libspng.log"; exit 1; }
  cp "$d/spng/spng.h" "$prefix/include/"
  printf '%s\n' "Name: spng" "Description: PNG decoding and encoding library" "Version: 0.7.3" \
    "Libs: -L$prefix/lib -lspng -lz" "Cflags: -I$prefix/include -DSPNG_STATIC" > "$prefix/lib/pkgconfig/spng.pc"
) &

failed=0
for job in $(jobs -p); do wait "$job" || failed=1; done
((failed == 0)) || { echo "deps: a dependency did not build (its log is above)" >&2; exit 1; }

# Header-only pieces, copied so that the host's /usr/include never joins the
# mingw include path.
mkdir -p "$prefix/include/stb"
cp /usr/include/stb/*.h "$prefix/include/stb/"
cp -r /usr/include/vulkan "$prefix/include/"
[[ -d /usr/include/vk_video ]] && cp -r /usr/include/vk_video "$prefix/include/"
echo "deps: done" >&2
