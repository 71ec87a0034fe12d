#!/usr/bin/env bash
# Every program, as a user meets it from a terminal: --help prints the usage and exits 0 without a
# window; a bad option or value exits 2 with a message and the usage; a window program without a
# display (and without --snapshot) says so and exits non-zero. Then the checked numbers and the
# terminal tools' answers. Usage: program-start-up-test.sh BIN-FOLDER
set -u
bin=$1
# Deadlines times the run's factor (scaled).
# shellcheck source=window-test-support.sh
source "$(dirname "$0")/window-test-support.sh"
failures=0
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export XDG_RUNTIME_DIR=$scratch/runtime XDG_CONFIG_HOME=$scratch/config
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset ZELMAR_EMULATE ZELMAR_EMULATOR_SOCKET

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# expect STATUS 'TEXT-IN-STDERR' 'TEXT-IN-STDOUT' PROGRAM ARGS...  (empty text: not checked)
expect() {
  local want=$1 inErr=$2 inOut=$3
  shift 3
  local status
  timeout "$(scaled 60)" "$@" >"$scratch/out" 2>"$scratch/err" </dev/null
  status=$?
  if [[ $want == nonzero ]]; then
    [[ $status -ne 0 ]] || fail "$* exited 0, expected non-zero"
  elif [[ $status -ne $want ]]; then
    fail "$* exited $status, expected $want"; sed 's/^/  | /' "$scratch/err" | head -5
  fi
  if [[ -n $inErr ]] && ! grep -qF -- "$inErr" "$scratch/err"; then
    fail "$*: standard error lacks '$inErr'"; sed 's/^/  | /' "$scratch/err" | head -5
  fi
  if [[ -n $inOut ]] && ! grep -qF -- "$inOut" "$scratch/out"; then
    fail "$*: standard output lacks '$inOut'"; sed 's/^/  | /' "$scratch/out" | head -5
  fi
  echo "ok: $* -> $status"
}

windowPrograms=(zelmar-control zelmar-firmware-updater facetchorale-uninstall toolkit-gallery appkit-demo facet-helper)
tools=(zelmar-emulator zelmar-props zelmar-driver-sim zelmar-remote-probe playthrough-demo talkback-soak zelmar-driver-check toolkit-artwork
       zelmar_avahi_publish_check)

# No window system at all, so that a program that tried to open a window would fail here.
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
for p in "${windowPrograms[@]}" "${tools[@]}"; do
  expect 0 "" "usage: $p" "$bin/$p" --help
  expect 0 "" "usage: $p" "$bin/$p" -h
  expect 0 "" "$p " "$bin/$p" --version
  expect 2 "$p: unknown option --no-such-option" "" "$bin/$p" --no-such-option
  grep -qF "usage: $p" "$scratch/err" || fail "$p: no usage after a bad option"
done
for p in "${windowPrograms[@]}"; do
  expect 1 "$p: cannot open display: neither DISPLAY nor WAYLAND_DISPLAY is set" "" "$bin/$p"
  DISPLAY=:4242 expect 1 "cannot open display: no X server answers on \":4242\"" "" "$bin/$p"
  # A display on another host that does not answer: the same words, not the window system's end.
  DISPLAY=127.0.0.1:4242 expect 1 "$p: cannot open display: no X server answers on \"127.0.0.1:4242\"" "" "$bin/$p"
done
# A start that cannot tell whether a copy runs says what keeps it from telling, not that another
# copy may run: here, a runtime folder that is a file. (A runtime folder of any depth holds the
# instance: CTest programs_runtime-folder.)
: >"$scratch/runtime-file"
XDG_RUNTIME_DIR=$scratch/runtime-file QT_QPA_PLATFORM=offscreen expect 1 \
  "zelmar-control: not started: $scratch/runtime-file is not a private folder of this user: it is no folder" "" \
  "$bin/zelmar-control" --emulate FacetC
grep -q "another copy" "$scratch/err" && fail "zelmar-control blames another copy for a runtime folder it cannot use"

# Checked numbers: never wrapped, never infinite, never taken as 0.
expect 2 'bad value "1e10" for --for' "" "$bin/zelmar-props" watch --for 1e10
expect 2 'bad value "inf" for --seconds' "" "$bin/zelmar-driver-sim" --seconds inf
expect 2 'bad value "nan" for --seconds' "" "$bin/zelmar-driver-sim" --seconds nan
expect 2 'bad value "abc" for --seconds' "" "$bin/zelmar-driver-sim" --seconds abc
expect 2 'bad value "4294967320" for --depth: 4294967320 is out of range (1 to 32)' "" "$bin/zelmar-driver-sim" --depth 4294967320
expect 2 'bad port "abc"' "" "$bin/zelmar_avahi_publish_check" abc x
expect 2 'bad port "70000"' "" "$bin/zelmar-remote-probe" 127.0.0.1 70000
expect 2 'bad value "-1" for --wait' "" "$bin/zelmar-remote-probe" --wait -1 127.0.0.1 1
expect 2 'is not a numeric address' "" "$bin/zelmar-remote-probe" example.org 80
expect 2 'a host and a port are needed' "" "$bin/zelmar-remote-probe"
expect 2 'bad value "0x10" for --seconds' "" "$bin/playthrough-demo" --seconds 0x10
expect 2 'bad value "0.4" for --emulate-cycle' "" "$bin/zelmar-control" --emulate FacetC --emulate-cycle 0.4
expect 2 'unknown unit "Nothing"' "" "$bin/zelmar-props" --emulate Nothing list
# Outside text on standard error steers no terminal: its control characters come escaped.
expect 2 'unknown unit "\x1b[31mNothing"' "" "$bin/zelmar-props" --emulate $'\e[31mNothing' list
expect 2 'bad value "sideways" for range: input or output' "" "$bin/zelmar-emulator" range 0 sideways 1 trim 0 24

# Values out of the unit's range are refused with the range; the command's options before it or after.
expect 2 'bad value "4096" for --element: the input has 2 channels (1 to 2, or 0 for the first)' "" \
  "$bin/playthrough-demo" --element 4096 --seconds 0.2
expect 2 'bad value "2048" for --pair:' "" "$bin/playthrough-demo" --pair 2048 --seconds 0.2
expect 2 'bad value "99" for --pair:' "" "$bin/playthrough-demo" --pair 99 --seconds 0.2
expect 0 "" "0" "$bin/zelmar-props" --unit 0 get ZFm1 glob 2
expect 0 "" "0" "$bin/zelmar-props" get ZFm1 glob 2 --unit 0
expect 2 'bad value "maybe" for offline: on or off' "" "$bin/zelmar-emulator" offline 0 maybe
expect 2 'status takes no arguments' "" "$bin/zelmar-emulator" status now

# Answers on standard output only; the model's diagnostics only with --verbose, on standard error.
expect 0 "" "ZelmarThunderboltDevice:FacetC2" "$bin/zelmar-props" list
grep -q "AudioDevice\|updateObjects" "$scratch/out" "$scratch/err" && fail "zelmar-props list printed diagnostics"
expect 0 "" "FacetC" "$bin/zelmar-props" devices
grep -q "AudioDevice" "$scratch/out" "$scratch/err" && fail "zelmar-props devices printed diagnostics"
expect 0 "AudioDevice (" "" "$bin/zelmar-props" -v devices
grep -q "AudioDevice (" "$scratch/out" && fail "zelmar-props -v devices printed diagnostics on standard output"
# The window programs alike: with --snapshot, standard output names the files written and nothing
# else; the model's and the network layer's trace lines only with --verbose.
for p in facet-helper zelmar-control; do
  expect 0 "" ".png" "$bin/$p" --emulate FacetC --snapshot "$scratch/shots-$p"
  grep -qv '\.png$' "$scratch/out" && fail "$p --snapshot printed more than its files: $(grep -v '\.png$' "$scratch/out" | head -1)"
  grep -q "updateObjects\|AudioDevice\|deinit\|Bonjour\|My name" "$scratch/err" && fail "$p printed trace lines without --verbose"
done
expect 0 "AudioDevice (" "" "$bin/facet-helper" -v --emulate FacetC --snapshot "$scratch/shots-verbose"
grep -q "AudioDevice\|updateObjects" "$scratch/out" && fail "facet-helper -v printed trace lines on standard output"
expect 1 "cannot be read here (status 'who?')" "" "$bin/zelmar-props" get ZFMm glob 99
expect 2 "" "the version list FacetsUpdateVersionInfo.plist is missing" "$bin/zelmar-firmware-updater" --cli --resources /nonexistent
grep -q "up to date" "$scratch/out" && fail "the updater says 'up to date' without a version list"

echo "$failures failure(s)"
[[ $failures -eq 0 ]]
