#!/usr/bin/env bash
# Makes the Gaussian-splat test inputs the splat drawing tests read: a splat
# PLY of coloured clusters (written here by a small script, degree-1
# spherical harmonics), converted by npm's splat-transform to SPZ, SOG and
# compressed PLY, and one red and one blue cloud. The converter is installed
# into the cache at test time only; nothing it makes is committed. Writes
# into ~/.cache/tarnwick/src/samples-splats; idempotent; exits 0 without
# output when npm or the package cannot be had (the tests then skip).
# With --million it also makes the benchmarks' inputs: a 1-million-splat
# PLY and its streamed capture (the cloud as level 0, a quarter of it as
# level 1).
set -euo pipefail
cache="${XDG_CACHE_HOME:-$HOME/.cache}/tarnwick"
out="$cache/src/samples-splats"
million=0
[[ "${1:-}" == "--million" ]] && million=1
if [[ -f "$out/complete" && -f "$out/clusters-lod.zip" ]]; then
  [[ $million == 0 || -f "$out/million-lod.zip" ]] && exit 0
fi
command -v npm >/dev/null && command -v node >/dev/null && command -v python3 >/dev/null || exit 0
tool="$cache/npm-splat-transform"
cli="$tool/node_modules/@playcanvas/splat-transform/bin/cli.mjs"
if [[ ! -f "$cli" ]]; then
  mkdir -p "$tool"
  (cd "$tool" && npm install --no-audit --no-fund --ignore-scripts @playcanvas/splat-transform@3.13.1 >/dev/null 2>&1) || exit 0
fi
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
python3 - "$tmp" <<'PY'
import math, random, struct, sys
C0 = 0.28209479
def logit(p):
    return math.log(p / (1 - p))
def write(path, splats, rest):
    names = ['x', 'y', 'z', 'nx', 'ny', 'nz', 'f_dc_0', 'f_dc_1', 'f_dc_2']
    names += ['f_rest_%d' % i for i in range(rest)]
    names += ['opacity', 'scale_0', 'scale_1', 'scale_2', 'rot_0', 'rot_1', 'rot_2', 'rot_3']
    head = 'ply\nformat binary_little_endian 1.0\nelement vertex %d\n' % len(splats)
    head += ''.join('property float %s\n' % n for n in names) + 'end_header\n'
    with open(path, 'wb') as f:
        f.write(head.encode())
        for s in splats:
            f.write(struct.pack('<%df' % len(names), *s))
def splat(rng, centre, spread, colour, rest):
    p = [c + rng.gauss(0, spread) for c in centre]
    dc = [(c - 0.5) / C0 for c in colour]
    sh = [rng.uniform(-0.05, 0.05) for _ in range(rest)]
    q = [rng.gauss(0, 1) for _ in range(4)]
    l = math.sqrt(sum(v * v for v in q)) or 1.0
    scale = [math.log(rng.uniform(0.02, 0.05)) for _ in range(3)]
    return p + [0, 0, 0] + dc + sh + [logit(rng.uniform(0.6, 0.95))] + scale + [v / l for v in q]
rng = random.Random(5)
clusters = [((-1.0, 0.0, 0.0), (0.9, 0.2, 0.1)), ((1.0, 0.0, 0.0), (0.1, 0.3, 0.9)),
            ((0.0, 1.0, 0.0), (0.2, 0.8, 0.2)), ((0.0, -0.8, 0.5), (0.9, 0.8, 0.2))]
splats = [splat(rng, c, 0.3, col, 9) for c, col in clusters for _ in range(3000)]
write(sys.argv[1] + '/clusters.ply', splats, 9)
for name, colour in (('red', (0.9, 0.1, 0.1)), ('blue', (0.1, 0.1, 0.9))):
    write(sys.argv[1] + '/%s.ply' % name, [splat(rng, (0, 0, 0), 0.4, colour, 0) for _ in range(4000)], 0)
PY
convert() { node "$cli" -q -w -g cpu "$tmp/$1" "${@:3}" "$tmp/$2" >/dev/null 2>&1; }
convert clusters.ply clusters.spz || exit 0
convert clusters.ply clusters.sog --sog-version 2 || exit 0
convert clusters.ply clusters.compressed.ply || exit 0
# A streamed capture of two levels: the clusters as level 0 and a quarter of
# them as level 1, written as lod-meta.json and zipped with stored entries.
node "$cli" -q -w -g cpu "$tmp/clusters.ply" -d 25% "$tmp/coarse.ply" >/dev/null 2>&1 || exit 0
node "$cli" -q -w -g cpu "$tmp/clusters.ply" -l 0 "$tmp/coarse.ply" -l 1 "$tmp/lod/lod-meta.json" --sog-version 2 \
  >/dev/null 2>&1 || exit 0
zip_stored() {
  python3 - "$1" "$2" <<'PY'
import os, sys, zipfile
root, target = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(target, 'w', zipfile.ZIP_STORED) as z:
    for folder, _, names in sorted(os.walk(root)):
        for name in sorted(names):
            path = os.path.join(folder, name)
            z.write(path, os.path.relpath(path, root).replace(os.sep, '/'))
PY
}
zip_stored "$tmp/lod" "$tmp/clusters-lod.zip"
rm -f "$tmp/coarse.ply"
if [[ $million == 1 ]]; then
  # A million splats in a ball of mixed colours, without higher orders.
  python3 - "$tmp/million.ply" <<'PY'
import math, random, struct, sys
n = 1000000
rng = random.Random(11)
head = 'ply\nformat binary_little_endian 1.0\nelement vertex %d\n' % n
names = ['x', 'y', 'z', 'f_dc_0', 'f_dc_1', 'f_dc_2', 'opacity', 'scale_0', 'scale_1', 'scale_2',
         'rot_0', 'rot_1', 'rot_2', 'rot_3']
head += ''.join('property float %s\n' % k for k in names) + 'end_header\n'
record = struct.Struct('<14f')
with open(sys.argv[1], 'wb') as f:
    f.write(head.encode())
    out = bytearray()
    for i in range(n):
        g = rng.gauss
        s = math.log(rng.uniform(0.004, 0.024))
        q = [g(0, 1) for _ in range(4)]
        l = math.sqrt(sum(v * v for v in q)) or 1.0
        out += record.pack(g(0, 1), g(0, 1), g(0, 1), g(0, 1.2), g(0, 1.2), g(0, 1.2),
                           rng.uniform(-1.0, 3.0), s, s - 0.7, s, q[0] / l, q[1] / l, q[2] / l, q[3] / l)
        if len(out) > 1 << 22:
            f.write(out)
            out = bytearray()
    f.write(out)
PY
  node "$cli" -q -w -g cpu "$tmp/million.ply" -d 25% "$tmp/million-coarse.ply" >/dev/null 2>&1 || exit 0
  node "$cli" -q -w -g cpu "$tmp/million.ply" -l 0 "$tmp/million-coarse.ply" -l 1 "$tmp/million-lod/lod-meta.json" \
    --sog-version 2 >/dev/null 2>&1 || exit 0
  zip_stored "$tmp/million-lod" "$tmp/million-lod.zip"
  rm -f "$tmp/million-coarse.ply"
fi
mkdir -p "$out"
cp "$tmp"/*.ply "$tmp"/*.spz "$tmp"/*.sog "$tmp"/*.zip "$out"/
touch "$out/complete"
