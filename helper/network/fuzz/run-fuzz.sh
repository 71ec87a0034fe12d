#!/usr/bin/env bash
# Builds the libFuzzer harness of the network remote wire with clang (apart from the normal
# build) and runs it for a while.
#   run-fuzz.sh BUILD-DIR SECONDS
# Exit 77 (skipped) when clang or its fuzzer runtime is missing.
set -euo pipefail
mkdir -p "$1"
build=$(cd "$1" && pwd)
seconds=${2:-5}
top=$(cd "$(dirname "$0")/../../.." && pwd)
cxx=${ZELMAR_FUZZ_CXX:-clang++-14}
command -v "$cxx" >/dev/null 2>&1 || { echo "SKIP: $cxx is not installed"; exit 77; }
pkg-config --exists libplist-2.0 || { echo "SKIP: libplist is not installed"; exit 77; }

sources=(
  platform/runloop/Clock.cpp platform/runloop/Timer.cpp platform/runloop/RunLoop.cpp platform/runloop/SerialQueue.cpp
  platform/foundation/PlistValue.cpp platform/foundation/PropertyListSerialization.cpp platform/foundation/KeyedArchive.cpp
  platform/foundation/Diagnostics.cpp
  platform/net/SocketStream.cpp
  helper/network/JSONPlist.cpp helper/network/PeerLinkDataChunk.cpp
  helper/network/fuzz/PeerLinkFuzz.cpp
)
flags=(-std=c++20 -O1 -g -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=undefined
       -I"$top")
read -r -a plist_cflags <<<"$(pkg-config --cflags libplist-2.0)"
read -r -a plist_libs <<<"$(pkg-config --libs libplist-2.0)"
launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(ccache)

mkdir -p "$build/obj"
bin=$build/peerlink_fuzz
# Rebuild when any source or header of the tree the harness uses is newer than the binary.
if [[ ! -x $bin ]] || [[ -n $(find "$top/platform" "$top/helper/network" \( -name '*.cpp' -o -name '*.h' \) -newer "$bin" -print -quit) ]]; then
  echo "building $bin"
  objects=()
  pids=()
  for src in "${sources[@]}"; do
    obj=$build/obj/$(echo "$src" | tr / _).o
    objects+=("$obj")
    "${launcher[@]}" "$cxx" "${flags[@]}" -fsanitize=fuzzer-no-link "${plist_cflags[@]}" -c "$top/$src" -o "$obj" &
    pids+=($!)
    if (( ${#pids[@]} >= 4 )); then wait "${pids[0]}"; pids=("${pids[@]:1}"); fi
  done
  for pid in "${pids[@]}"; do wait "$pid"; done
  "$cxx" "${flags[@]}" -fsanitize=fuzzer "${objects[@]}" "${plist_libs[@]}" -lpthread -o "$bin"
fi

corpus=$build/corpus
mkdir -p "$corpus"
cp -n "$top/helper/network/fuzz/seeds/"* "$corpus/" 2>/dev/null || true
# Findings go to the build folder, not to wherever the test was started.
cd "$build"
exec "$bin" -max_total_time="$seconds" -error_exitcode=1 -timeout=10 -rss_limit_mb=2048 -close_fd_mask=1 -print_final_stats=1 "$corpus"
