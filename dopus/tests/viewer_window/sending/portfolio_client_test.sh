#!/usr/bin/env bash
# portfolio_client under wine against the local HTTPS test server, on
# assimp's Spider_binary.stl: a stored piece prints its code and the
# service's numbers; a full store prints code 3 and "Storage full"; a key
# holding a line break is refused before anything is sent.
#
#   portfolio_client_test.sh RUN_WITH_HTTPS_SERVER TRUST_TOOL PORTFOLIO_CLIENT
set -euo pipefail
runner="$1" trust="$2" client="$3"
bash "$(dirname "$0")/../../../../tools/fetch-model-samples.sh" >/dev/null 2>&1 || true
model="${XDG_CACHE_HOME:-$HOME/.cache}/tarnwick/src/samples-assimp-stl/Spider_binary.stl"
[[ -f "$model" ]] || { echo "Spider_binary.stl is not in the sample cache"; exit 77; }
work="$(mktemp -d "${TMPDIR:-/tmp}/portfolio-client.XXXXXX")"
trap 'rm -rf "$work"' EXIT
cp "$model" "$work/spider.stl"
wmodel="$(winepath -w "$work/spider.stl")"
run() {  # replies, key, expected line
  local out
  out="$(python3 "$runner" --trust "$trust" --replies "$1" --env 'TARNWICK_PORTFOLIO_HOST={host}' \
           --env 'APPDATA={dir}' -- "$client" --send "$2" "$wmodel" 2>&1 | tr -d '\r')" || true
  grep -qxF "$3" <<<"$out" || { echo "$out"; echo "FAIL: expected the line: $3"; exit 1; }
}
run '[{"status":200,"body":"{\"id\":12,\"used\":3,\"allowance\":10}"},{"status":200,"body":""}]' \
    'tw_live_Q7r2Xk9Lm4Pz' 'code 0 status 200 used 3 allowance 10'
run '[{"status":200,"body":"{\"id\":12,\"used\":3,\"allowance\":10}"},{"status":200,"body":""}]' \
    'tw_live_Q7r2Xk9Lm4Pz' 'Sent: 3 bytes of 10 bytes'
run '[{"status":413,"body":"full"}]' 'tw_live_Q7r2Xk9Lm4Pz' 'Storage full'
run '[{"status":200,"body":"{\"id\":12}"}]' $'tw\r\nX-Evil: 1' 'Key refused'
echo "portfolio_client: all answers as expected"
