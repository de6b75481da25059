#!/usr/bin/env bash
# Builds the libFuzzer targets (the `fuzz` preset: clang-19 with ASan and UBSan) and runs
# each of them for SECONDS (default 60), all at once, from seeds made by the tests' fixture
# builders plus what earlier runs found. Prints the executions of every target; exits
# non-zero when a target crashed (its input is kept in build/fuzz/artifacts) or did not run.
#   scripts/fuzz.sh [SECONDS]
set -euo pipefail

seconds="${1:-60}"
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || ((seconds == 0)); then
  echo "usage: scripts/fuzz.sh [SECONDS]" >&2
  exit 2
fi

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

bash scripts/setup.sh --fuzz

echo "== fuzz: configure and build"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

out="$here/build/fuzz"
bin="$out/fuzz"
rm -rf "$out/seeds" "$out/logs"
mkdir -p "$out/seeds" "$out/logs" "$out/artifacts"
"$bin/fuzz_make_seeds" "$out/seeds"

# target, seed folder, longest input
targets=(
  "fuzz_json_document json 65536"
  "fuzz_json_records json 65536"
  "fuzz_manifest json 65536"
  "fuzz_page_request request 65536"
  "fuzz_request_lines request 65536"
  "fuzz_zip_stream zip 262144"
  "fuzz_zip_index zip 262144"
  "fuzz_config_text config 32768"
  "fuzz_shell_link lnk 65536"
)

echo "== fuzz: ${#targets[@]} targets, ${seconds} s each"
pids=()
for spec in "${targets[@]}"; do
  read -r name seeds max_len <<<"$spec"
  corpus="$out/corpus/$name"
  mkdir -p "$corpus"
  # New inputs go to the first folder, which later runs start from.
  "$bin/$name" "$corpus" "$out/seeds/$seeds" -max_total_time="$seconds" -max_len="$max_len" \
    -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$out/artifacts/$name-" >"$out/logs/$name.log" 2>&1 &
  pids+=("$!")
done

failed=0
for i in "${!targets[@]}"; do
  read -r name _ <<<"${targets[$i]}"
  status=0
  wait "${pids[$i]}" || status=$?
  log="$out/logs/$name.log"
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)"
  if ((status != 0)) || [[ -z "$runs" ]]; then
    failed=1
    echo "fuzz: $name FAILED (exit status $status); the end of its log:"
    tail -n 40 "$log" | sed 's/^/  /'
  else
    printf 'fuzz: %-20s %12s executions in %s s\n' "$name" "$runs" "$seconds"
  fi
done
exit "$failed"
