#!/usr/bin/env bash
# The portfolio upload of a 50 MiB piece to the local HTTPS test server,
# through WinHTTP under wine (portfolio_client --bench), against curl
# posting the same multipart body with the same headers to the same server.
# Prints both times and their ratio; the goal is within 1.5x of curl.
#
#   portfolio_upload_bench.sh BUILD_DIR [MIB]
set -euo pipefail
build="$1" mib="${2:-50}"
root="$(cd "$(dirname "$0")/../.." && pwd)"
runner="$root/testing/https_server/run_with_https_server.py"
work="$(mktemp -d "${TMPDIR:-/tmp}/portfolio-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
key=tw_bench_key_0123456789
replies='[{"status":200,"body":"{\"id\":1,\"used\":1,\"allowance\":9}"}]'
# One server run: the client under wine, then curl from Linux against the
# same server and its authority (ca.pem beside it).
cat > "$work/both.sh" <<SH
#!/usr/bin/env bash
set -euo pipefail
dir="\$TW_TEST_HTTPS_DIR"
wine "$build/dopus/portfolio_client.exe" --bench "$key" "$mib" "\$(winepath -w "$work/body.bin")" | tr -d '\r'
start=\$(date +%s%N)
curl -sS --cacert "\$dir/ca.pem" -o /dev/null -w 'curl status %{http_code}\n' \
  -H "Authorization: Bearer $key" -H "Content-Type: multipart/form-data; boundary=tarnwick-piece-7f3a91c2" \
  -H "Expect:" -A Tarnwick --data-binary @"$work/body.bin" "\$TW_TEST_HTTPS_SERVER/api/portfolio/pieces"
echo "curl \$(( (\$(date +%s%N) - start) / 1000000 )) ms"
SH
chmod +x "$work/both.sh"
python3 "$runner" --trust "$build/testing/trust_test_ca.exe" --replies "$replies" \
  --env 'TARNWICK_PORTFOLIO_HOST={host}' -- bash "$work/both.sh" | tee "$work/out.txt"
python3 - "$work/out.txt" <<'PY'
import re, sys
t = open(sys.argv[1]).read()
first = float(re.search(r"first: uploaded [0-9]+ bytes in ([0-9.]+) ms", t).group(1))
second = float(re.search(r"second: uploaded [0-9]+ bytes in ([0-9.]+) ms", t).group(1))
theirs = float(re.search(r"curl ([0-9]+) ms", t).group(1))
print("portfolio upload %.0f ms (first, WinHTTP loaded), %.0f ms (second); curl %.0f ms; ratios %.2f and %.2f (goal 1.5)"
      % (first, second, theirs, first / max(theirs, 1), second / max(theirs, 1)))
PY
