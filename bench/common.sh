# Shared by the bench/run-* scripts: the build folder (first argument, default build/), the data
# folder, the tools, and `pair LABEL -- OURS ... --vs PEER ...` (bench/pair, RUNS pairs, default 7).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-${ZAVIX_BUILD_DIR:-$root/build}}
data=$build/bench-data
mkdir -p "$data"
samplegen=$build/tools/samplegen/zavix_samplegen
cli=$build/runner/cli/zavix_cli
runs=${RUNS:-7}
pair() {
  local label=$1
  shift
  "$root/bench/pair" -n "$runs" --label "$label" "$@"
}
