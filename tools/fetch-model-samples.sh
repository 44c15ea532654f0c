#!/usr/bin/env bash
# Fetches the Debian 12 source packages whose test models the model importer
# tests read (assimp's test/models/OBJ, STL, PLY, BVH, FBX, glTF and glTF2; openbabel's test/files
# molecules; draco's testdata and tinygltf's models) into
# ~/.cache/tarnwick/src and unpacks only those folders; assimp's 3DS, Collada,
# 3MF, AMF and WRL models and lib3mf's test files serve the importers of
# those formats; teem's data folder, the raw volume reader. Idempotent.
set -euo pipefail
src="${XDG_CACHE_HOME:-$HOME/.cache}/tarnwick/src"
mkdir -p "$src"
cd "$src"
fetch() {  # package=version, tarball glob, member folder, target folder
  local spec="$1" tarball="$2" member="$3" target="$4"
  [[ -d "$target" ]] && return 0
  # Only the source tarball is unpacked: when the mirror lacks the packaging
  # file (its debian.tar), the whole call fails, and the tarball alone is
  # asked for.
  ls $tarball >/dev/null 2>&1 || apt-get source --download-only "$spec" >/dev/null 2>&1 \
    || apt-get source --download-only --tar-only "$spec" >/dev/null 2>&1 || true
  ls $tarball >/dev/null 2>&1 || return 0
  local tmp; tmp="$(mktemp -d)"
  tar xf $tarball -C "$tmp" --wildcards "*/$member/*" 2>/dev/null || true
  local found; found="$(find "$tmp" -type d -path "*/$member" | head -1)"
  [[ -n "$found" ]] && mv "$found" "$target"
  rm -rf "$tmp"
}
fetch assimp=5.2.5~ds0-1 'assimp_5.2.5~ds0.orig.tar.*' test/models/OBJ samples-assimp-obj
fetch assimp=5.2.5~ds0-1 'assimp_5.2.5~ds0.orig.tar.*' test/models/STL samples-assimp-stl
fetch assimp=5.2.5~ds0-1 'assimp_5.2.5~ds0.orig.tar.*' test/models/BVH samples-assimp-bvh
fetch openbabel=3.1.1+dfsg-9 'openbabel_3.1.1+dfsg.orig.tar.*' test/files samples-openbabel-files
# glTF and GLB: the Khronos sample models of draco's testdata (plain, binary
# and Draco forms) and tinygltf's models (validator negatives among them).
fetch draco=1.5.5+dfsg-2 'draco_1.5.5+dfsg.orig.tar.*' testdata samples-draco-testdata
fetch tinygltf=2.7.0+dfsg-2 'tinygltf_2.7.0+dfsg.orig.tar.*' models samples-tinygltf-models
fetch assimp=5.2.5~ds0-1 'assimp_5.2.5~ds0.orig.tar.*' test/models/FBX samples-assimp-fbx
fetch assimp=5.2.5~ds0-1 'assimp_5.2.5~ds0.orig.tar.*' test/models/PLY samples-assimp-ply
fetch assimp=5.2.5~ds0-1 'assimp_5.2.5~ds0.orig.tar.*' test/models/glTF samples-assimp-gltf
fetch assimp=5.2.5~ds0-1 'assimp_5.2.5~ds0.orig.tar.*' test/models/glTF2 samples-assimp-gltf2
for f in 3DS Collada 3MF AMF WRL; do
  fetch assimp=5.2.5~ds0-1 'assimp_5.2.5~ds0.orig.tar.*' "test/models/$f" "samples-assimp-$(echo "$f" | tr A-Z a-z)"
done
fetch lib3mf=1.8.1+ds-4 'lib3mf_1.8.1+ds.orig.tar.*' TestFiles samples-lib3mf-testfiles
fetch lib3mf=1.8.1+ds-4 'lib3mf_1.8.1+ds.orig.tar.*' SDK/Examples/Files samples-lib3mf-examples
# Raw volumes: teem's data folder holds a NRRD scalar field (fmob-c4h.nrrd,
# 32 x 40 x 16 doubles); the volume tests also write a .dat descriptor of
# its samples.
fetch teem=1.12.0~20160122-5 'teem_1.12.0~20160122.orig.tar.*' data samples-teem-data
