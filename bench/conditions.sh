# Sourced by the benchmark scripts: prints the conditions a run is measured under, the load
# average and the cores the run (and every tool it starts) may use.
#
#   bash bench/<name>/run.sh                       # any cores
#   taskset -c 6,7 bash bench/<name>/run.sh        # pinned: peers with -P N / -multi N get N = 2
bench_conditions() {
  local allowed
  allowed="$(awk '/^Cpus_allowed_list/ { print $2 }' /proc/self/status)"
  echo "conditions: load average $(cut -d' ' -f1-3 /proc/loadavg); cores $allowed" \
    "($(nproc) of $(getconf _NPROCESSORS_ONLN) usable by this run and its tools)"
}
