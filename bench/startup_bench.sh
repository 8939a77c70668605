#!/usr/bin/env bash
# Start-up and memory of the desktop program against a bare WebKitGTK window
# (bench/webkit_baseline.cpp: one 1200 x 800 window, one small page from a
# custom scheme), run alternately under the same virtual display and session
# bus. For each run it prints the time from exec until the page reports its
# load (the log line's own time stamp, so polling adds nothing) and the summed
# proportional set size (Pss of /proc/<pid>/smaps_rollup) of the process and
# all its descendants (the WebKit web and network processes) three seconds
# after the load; then the medians, the ratios and the targets
#   load time <= 1.2 x the baseline's, memory <= 1.2 x the baseline's,
# and the size of the stripped executable (target <= 15 MiB). The program runs
# with both its windows created (main and the hidden popover). After the
# memory, the program's tray icon gets its first left click (Activate on the
# session bus) and the run prints the time from the click until the popover's
# page reports it is drawn (target <= 300 ms; 0 when it was drawn before).
# Last, the median PSS and private pages of each process (the program or the
# bare window, its web process, its network process): where the memory is.
#   bench/startup_bench.sh [build dir (default build/bench)] [runs (default 7)]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$here/build/bench}" && pwd)"
runs="${2:-7}"
exe="$build/app/tavolen"
baseline="$build/bench/webkit_baseline"
if [ -z "${TAVOLEN_BENCH_INNER:-}" ]; then
  for f in "$exe" "$baseline"; do
    [ -x "$f" ] || { echo "missing $f: build the targets tavolen and webkit_baseline in $build" >&2; exit 1; }
  done
  export TAVOLEN_BENCH_INNER=1 WEBKIT_DISABLE_DMABUF_RENDERER=1 LIBGL_ALWAYS_SOFTWARE=1 NO_COLOR=1
  exec dbus-run-session -- xvfb-run -a -n $((100 + $$ % 800)) -s "-screen 0 1400x900x24" "$0" "$build" "$runs"
fi

# Summed memory of a process and all its descendants, in KiB: "<Pss> <private>".
# Pss shares each library page among every process on the machine that maps
# it, so it also moves with other programs' WebKit processes; the private
# pages (Private_Clean + Private_Dirty) are the process tree's own.
memory_kib_tree() {
  local pid=$1 pss priv child
  read -r pss priv < <(awk '/^Pss:/{p=$2} /^Private_(Clean|Dirty):/{q+=$2} END {print p+0, q+0}' \
    "/proc/$pid/smaps_rollup" 2>/dev/null || echo "0 0")
  for child in $(cat /proc/"$pid"/task/*/children 2>/dev/null); do
    read -r cp cq < <(memory_kib_tree "$child")
    pss=$((pss + cp)); priv=$((priv + cq))
  done
  echo "$pss $priv"
}

# One line per process of the tree: "<role> <Pss KiB> <private KiB>", the role
# being ui (the program itself), web, network or other (by the process name).
memory_by_process() {
  local pid=$1 role=${2:-ui} child
  awk -v r="$role" '/^Pss:/{p=$2} /^Private_(Clean|Dirty):/{q+=$2} END {print r, p+0, q+0}' \
    "/proc/$pid/smaps_rollup" 2>/dev/null || true
  for child in $(cat /proc/"$pid"/task/*/children 2>/dev/null); do
    case "$(cat /proc/"$child"/comm 2>/dev/null)" in
      WebKitWebProces*) memory_by_process "$child" web ;;
      WebKitNetworkPr*) memory_by_process "$child" network ;;
      *) memory_by_process "$child" other ;;
    esac
  done
}

count_tree() {
  local pid=$1 n=1 child
  for child in $(cat /proc/"$pid"/task/*/children 2>/dev/null); do n=$((n + $(count_tree "$child"))); done
  echo "$n"
}

median() { sort -n | awk '{v[NR]=$1} END {if (NR % 2) print v[(NR+1)/2]; else print (v[NR/2] + v[NR/2+1]) / 2}'; }

# The first line of `log` matching `pattern`, waited for up to 20 s.
wait_for_line() {
  local log=$1 pattern=$2 line=""
  for _ in $(seq 1 2000); do
    line=$(grep -m1 "$pattern" "$log" || true)
    [ -n "$line" ] && break
    sleep 0.01
  done
  echo "$line"
}

# Milliseconds from `since` (ns) until the popover of process `pid`, whose log
# is `log`, reports its page drawn after a left click on the tray icon.
first_click_ms() {
  local pid=$1 log=$2 click line stamp
  click=$(date +%s%N)
  gdbus call --session --dest "org.kde.StatusNotifierItem-$pid-1" --object-path /StatusNotifierItem \
    --method org.kde.StatusNotifierItem.Activate 600 12 >/dev/null
  line=$(wait_for_line "$log" 'Page loaded path=/popover$')
  if [ -z "$line" ]; then
    echo "the popover never reported drawing its page" >&2
    return 1
  fi
  stamp=$(date -d "${line%% *}" +%s%N)
  echo $(( stamp > click ? (stamp - click) / 1000000 : 0 ))
}

# One run: prints "<ms to load> <PSS KiB> <private KiB> <processes> [<ms click to popover>]"
# and appends each process's memory (memory_by_process) to the file `per_process`.
measure() {
  local program=$1 per_process=$2 scratch log start loaded_line stamp pid popover=""
  scratch="$(mktemp -d)"
  log="$scratch/log"
  start=$(date +%s%N)
  XDG_DATA_HOME="$scratch/data" XDG_CACHE_HOME="$scratch/cache" XDG_CONFIG_HOME="$scratch/config" \
    setsid "$program" >"$log" 2>&1 &
  pid=$!
  loaded_line=$(wait_for_line "$log" 'Page loaded path=/$')
  if [ -z "$loaded_line" ]; then
    echo "$(basename "$program"): the page never reported loading" >&2
    cat "$log" >&2
    kill -- -"$pid" 2>/dev/null || true
    exit 1
  fi
  stamp=$(date -d "${loaded_line%% *}" +%s%N)
  sleep 3  # let the page and WebKit settle
  local memory processes
  memory=$(memory_kib_tree "$pid")
  memory_by_process "$pid" >>"$per_process"
  processes=$(count_tree "$pid")
  [ "$program" = "$exe" ] && popover=$(first_click_ms "$pid" "$log")
  echo "$(( (stamp - start) / 1000000 )) $memory $processes $popover"
  kill -- -"$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -rf "$scratch"
}

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) CPUs"
declare -a base_ms base_pss base_priv app_ms app_pss app_priv app_click
per_process_dir="$(mktemp -d)"
measure "$baseline" /dev/null >/dev/null  # warm-up: page cache, fontconfig
measure "$exe" /dev/null >/dev/null
for run in $(seq 1 "$runs"); do
  read -r ms pss priv procs < <(measure "$baseline" "$per_process_dir/baseline")
  base_ms+=("$ms"); base_pss+=("$pss"); base_priv+=("$priv")
  printf 'run %d: baseline  %5d ms  %7.1f MiB PSS  %7.1f MiB private  %d processes\n' "$run" "$ms" \
    "$(echo "$pss / 1024" | bc -l)" "$(echo "$priv / 1024" | bc -l)" "$procs"
  read -r ms pss priv procs click < <(measure "$exe" "$per_process_dir/tavolen")
  app_ms+=("$ms"); app_pss+=("$pss"); app_priv+=("$priv"); app_click+=("$click")
  printf 'run %d: tavolen   %5d ms  %7.1f MiB PSS  %7.1f MiB private  %d processes  %d ms click to popover\n' \
    "$run" "$ms" "$(echo "$pss / 1024" | bc -l)" "$(echo "$priv / 1024" | bc -l)" "$procs" "$click"
done

bm=$(printf '%s\n' "${base_ms[@]}" | median); am=$(printf '%s\n' "${app_ms[@]}" | median)
bp=$(printf '%s\n' "${base_pss[@]}" | median); ap=$(printf '%s\n' "${app_pss[@]}" | median)
bq=$(printf '%s\n' "${base_priv[@]}" | median); aq=$(printf '%s\n' "${app_priv[@]}" | median)
ac=$(printf '%s\n' "${app_click[@]}" | median)
stripped="$(mktemp)"
strip -o "$stripped" "$exe"
size=$(stat -c %s "$stripped")
rm -f "$stripped"
echo
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-28s %12s %12s %10s %s\n' "median of $runs runs" baseline tavolen ratio target
awk -v b="$bm" -v a="$am" 'BEGIN {r = a / b; printf "%-28s %9.0f ms %9.0f ms %9.2fx <= 1.20x %s\n", "exec to page loaded", b, a, r, (r <= 1.2 ? "met" : "MISSED")}'
awk -v b="$bp" -v a="$ap" 'BEGIN {r = a / b; printf "%-28s %8.1f MiB %8.1f MiB %9.2fx <= 1.20x %s\n", "PSS 3 s after load", b / 1024, a / 1024, r, (r <= 1.2 ? "met" : "MISSED")}'
awk -v b="$bq" -v a="$aq" 'BEGIN {r = a / b; printf "%-28s %8.1f MiB %8.1f MiB %9.2fx (private pages, for reference)\n", "private 3 s after load", b / 1024, a / 1024, r}'
awk -v c="$ac" 'BEGIN {printf "%-28s %25.0f ms            <= 300 ms %s\n", "first click to popover drawn", c, (c <= 300 ? "met" : "MISSED")}'
awk -v s="$size" 'BEGIN {printf "%-28s %25.1f MiB            <= 15 MiB %s\n", "stripped executable", s / 1048576, (s <= 15 * 1048576 ? "met" : "MISSED")}'
# Where the memory is: the median of each process's figures over the runs.
per_process_median() {
  local file=$1 role=$2 column=$3
  awk -v r="$role" -v c="$column" '$1 == r {print $c}' "$file" | median
}
echo
printf '%-28s %21s %21s\n' "per process, median" "baseline PSS/private" "tavolen PSS/private"
for role in ui web network; do
  printf '%-28s' "$role process"
  for program in baseline tavolen; do
    awk -v p="$(per_process_median "$per_process_dir/$program" "$role" 2)" \
        -v q="$(per_process_median "$per_process_dir/$program" "$role" 3)" \
        'BEGIN {printf " %9.1f/%5.1f MiB", p / 1024, q / 1024}'
  done
  echo
done
rm -rf "$per_process_dir"
