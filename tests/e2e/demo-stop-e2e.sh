#!/usr/bin/env bash
# The demo without a display, stopped while it runs: a second demo on the same
# workspace is refused and leaves the first one's workspace alone; a SIGTERM to
# the demo (while its walk waits for a slow installation, with a time limit
# far away) ends it, and with it the walk, both programs, the virtual X server
# and the web-service stand-in; a SIGKILL to the demo still ends the stand-in.
# The workspace's path holds a blank and a quote, as a checkout in a user's
# "My Projects" folder would give it.
#
# Every process the demo starts inherits a mark in its environment, so that
# whatever is left afterwards is found (and removed) by that mark.
#
# Usage: demo-stop-e2e.sh <source folder> <build program folder> <work folder>
. "$(dirname "${BASH_SOURCE[0]}")/common.sh" "$@"

need_tools xvfb-run xdotool import convert flock
need_programs

copy_programs
ws="$work/demo work's space"
mark="demo-stop-$$-$RANDOM$RANDOM"

trap cleanup_marked EXIT

# Starts the demo and waits until its walk waits on the installing page (the
# programs, the walk and the stand-in all run then); sets demo and standin.
# The map zip comes in 64 KiB blocks a minute apart, so the installation
# outlasts the test; the walk's time limit is far beyond it too. env runs the
# demo in its own process: $! is the demo.
start_demo() {  # start_demo <output file>
  rm -rf -- "$ws"  # an earlier run's pages are no sign of this one's
  env -u DISPLAY -u WAYLAND_DISPLAY SEYVAN_E2E_MARK="$mark" \
    SEYVAN_DEMO_PROGRAMS="$work/SeyvanDownloader" SEYVAN_DEMO_WORKSPACE="$ws" \
    SEYVAN_DEMO_TIME_LIMIT=3000 SEYVAN_DEMO_CHUNK_DELAY_MS=60000 SEYVAN_TIME_SCALE=0.1 \
    ASAN_OPTIONS="detect_leaks=0" \
    bash "$src/tools/demo" > "$1" 2>&1 &
  demo=$!
  local up=0 i
  for ((i = 0; i < 1800; i++)); do
    if compgen -G "$ws/screens/*-installing.png" >/dev/null; then up=1; break; fi
    kill -0 "$demo" 2>/dev/null || break
    sleep 0.1
  done
  if [ "$up" = 1 ]; then ok "the demo reached the installing page"; else bad "the demo never reached the installing page"; fi
  standin=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["pid"])' "$ws/standin/ready.json" 2>/dev/null)
  if [ -n "$standin" ] && kill -0 "$standin" 2>/dev/null; then ok "the stand-in runs"; else bad "the stand-in does not run"; fi
}

start_demo "$work/demo.out"

# A second demo on the same workspace is refused; the first one's stays.
timeout 120 env SEYVAN_E2E_MARK="$mark" SEYVAN_DEMO_PROGRAMS="$work/SeyvanDownloader" SEYVAN_DEMO_WORKSPACE="$ws" \
  env -u DISPLAY -u WAYLAND_DISPLAY bash "$src/tools/demo" > "$work/second.out" 2>&1
rc=$?
cat "$work/second.out"
if [ "$rc" != 0 ] && grep -q "another demo runs on the workspace" "$work/second.out"; then
  ok "a second demo on the workspace is refused, saying why"
else
  bad "a second demo on the workspace ended with $rc and did not say it was refused"
fi
if [ -e "$ws/.seyvan-demo-workspace" ] && [ -s "$ws/standin/ready.json" ] && kill -0 "$demo" 2>/dev/null; then
  ok "the first demo and its workspace are untouched"
else
  bad "the second demo touched the first one's workspace or run"
fi

# SIGTERM to the demo alone.
kill -TERM "$demo"
ended=0
for ((i = 0; i < 1200; i++)); do
  kill -0 "$demo" 2>/dev/null || { ended=1; break; }
  sleep 0.1
done
if [ "$ended" = 1 ]; then
  wait "$demo"
  rc=$?
  if [ "$rc" != 0 ] && grep -q '^demo: stopped' "$work/demo.out"; then
    ok "the demo ended on SIGTERM ($rc), saying it was stopped"
  else
    bad "the demo ended with $rc without saying it was stopped"
  fi
else
  bad "the demo still ran two minutes after SIGTERM (its walk's limit is 3000 s)"
fi
cat "$work/demo.out"

check_none_marked "no process of the demo is left"
if [ -n "$standin" ] && kill -0 "$standin" 2>/dev/null; then bad "the stand-in still runs"; else ok "the stand-in is gone"; fi

# SIGKILL to the demo: nothing of it runs its clean-up, yet the stand-in ends
# with it (its standard input is a pipe the demo alone held). What the demo
# started on the virtual screen runs on until the walk's time limit; the
# test removes it, and the folder of the virtual X server's credentials (under
# /tmp, the workspace's path not being plain), which only the demo removes.
start_demo "$work/killed.out"
auth_file=""
for p in $(marked); do
  auth_file=$(tr '\0' '\n' < "/proc/$p/cmdline" 2>/dev/null | sed -n '/^-f$/{n;p;q}')
  [ -n "$auth_file" ] && break
done
kill -KILL "$demo"
wait "$demo" 2>/dev/null
gone=0
for ((i = 0; i < 600; i++)); do
  if [ -z "$standin" ] || ! kill -0 "$standin" 2>/dev/null; then gone=1; break; fi
  sleep 0.1
done
if [ "$gone" = 1 ]; then
  ok "the stand-in ended with the killed demo"
else
  bad "the stand-in still ran a minute after the demo was killed: held by $(for e in /proc/[0-9]*/fd/*; do
    [ "$(readlink "$e" 2>/dev/null)" = "$ws/standin/stdin" ] && tr '\0' ' ' < "${e%/fd/*}/cmdline" | cut -c1-60; done | sort -u | tr '\n' ';')"
fi
cleanup_marked
case "$auth_file" in /tmp/seyvan-demo-xauth.*/Xauthority) rm -rf -- "${auth_file%/Xauthority}" ;; esac

finish_demo
