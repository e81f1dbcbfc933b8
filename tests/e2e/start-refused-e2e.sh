#!/usr/bin/env bash
# Both programs of the build, on a virtual X server with the real toolkit,
# installed without usable deployment settings: no deployment.cfg at all, one
# without the key of the sealed texts, one without the web service's host.
# Each start is refused: the program ends by itself (its check run closes the
# error page) with exit code 2, says on its error output which settings file
# (full path) and what it lacks, writes no "params.bkp", leaves a hand-over
# file of step 1 alone, and reaches nothing: a listener stands at every host
# the incomplete files name, and no connection may arrive; the log shows no
# transfer and no reachability probe.
#
# Usage: start-refused-e2e.sh <source folder> <build program folder> <work folder>
. "$(dirname "${BASH_SOURCE[0]}")/common.sh" "$@"

need_tools xvfb-run
need_programs
: "$src"

# The program folder as the build lays it out, without a deployment.cfg.
copy_programs

# A listener that notes every connection it is offered, one line each.
listener_pid=""
cleanup() { [ -n "$listener_pid" ] && kill "$listener_pid" 2>/dev/null; }
trap cleanup EXIT
/usr/bin/python3 -u - "$work/connections" > "$work/listener.port" <<'PY' &
import socket, sys
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(16)
print(s.getsockname()[1], flush=True)
while True:
    c, _ = s.accept()
    with open(sys.argv[1], "a") as f:
        f.write("connection\n")
    c.close()
PY
listener_pid=$!
for _ in $(seq 1 200); do [ -s "$work/listener.port" ] && break; sleep 0.05; done
port=$(head -n 1 "$work/listener.port")
[ -n "$port" ] || { echo "FAIL: the listener did not start" >&2; exit 1; }
here="127.0.0.1:$port"

# run <case> <program> <deployment.cfg content or "-" for none> <missing> <args...>
run() {
  local name="$1" program="$2" content="$3" missing="$4"
  shift 4
  local dir="$work/$name"
  mkdir -p "$dir/home" "$dir/config" "$dir/data/SeyvanDownloader" "$dir/cache" "$dir/tmp"
  local cfg="$work/SeyvanDownloader/deployment.cfg"
  rm -f "$cfg"
  if [ "$content" != "-" ]; then
    (umask 077 && printf '%s' "$content" > "$cfg")
  fi
  if [ "$program" = SeyvanDownloader2 ]; then
    printf 'orvelinstallwizard:left-by-step-1' > "$dir/data/SeyvanDownloader/params.bkp"
    chmod 600 "$dir/data/SeyvanDownloader/params.bkp"
  fi
  local start=$(( $(od -An -N2 -tu2 /dev/urandom | tr -d ' ') % 800 + 100 ))
  env -u SEYVAN_DEPLOYMENT -u DISPLAY -u WAYLAND_DISPLAY \
    HOME="$dir/home" XDG_CONFIG_HOME="$dir/config" XDG_DATA_HOME="$dir/data" XDG_CACHE_HOME="$dir/cache" \
    TMPDIR="$dir/tmp" GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 SEYVAN_TIME_SCALE=0.1 ASAN_OPTIONS=detect_leaks=0 \
    timeout -k 10 200 xvfb-run -a -n "$start" -s "-screen 0 1024x768x24 -dpi 96" \
    "$work/SeyvanDownloader/$program" --check "$@" > "$dir/out" 2> "$dir/err"
  local rc=$?
  if [ "$rc" = 2 ]; then ok "$name: refused with exit code 2"; else bad "$name: exit code $rc, not 2"; cat "$dir/out" "$dir/err" >&2; fi
  if grep -qF "ended by itself" "$dir/out"; then ok "$name: ended by itself"; else bad "$name: did not end by itself"; fi
  if grep -F "$program: " "$dir/err" | grep -F "$cfg" | grep -qF "$missing"; then
    ok "$name: the error output names $cfg and \"$missing\""
  else
    bad "$name: the error output does not name $cfg and \"$missing\""; cat "$dir/err" >&2
  fi
  # The application data follow the program folder's name.
  local log="$dir/data/SeyvanDownloader/orvela.log"
  [ -s "$log" ] || { bad "$name: the program wrote no log at $log"; return; }
  if grep -q "CheckDeployment: the program does not start: its deployment settings $cfg" "$log" 2>/dev/null; then
    ok "$name: the log names the settings file"
  else
    bad "$name: no log line names the settings file ($log)"
  fi
  if grep -qiE 'curl|probe' "$log" 2>/dev/null; then
    bad "$name: the log shows a transfer or a probe"; grep -iE 'curl|probe' "$log" | head -5 >&2
  else
    ok "$name: no transfer, no probe in the log"
  fi
  if grep -E 'ERROR: AddressSanitizer|runtime error:' "$dir/err" >/dev/null; then
    bad "$name: a sanitizer report"; grep -E -A12 'ERROR: AddressSanitizer|runtime error:' "$dir/err" | head -40 >&2
  fi
  if [ "$program" = SeyvanDownloader2 ]; then
    if [ "$(cat "$dir/data/SeyvanDownloader/params.bkp" 2>/dev/null)" = "orvelinstallwizard:left-by-step-1" ]; then
      ok "$name: the hand-over file is left as it was"
    else
      bad "$name: the hand-over file was taken or changed"
    fi
  elif [ -e "$dir/data/SeyvanDownloader/params.bkp" ]; then
    bad "$name: params.bkp was written"
  else
    ok "$name: no params.bkp"
  fi
}

run step1-no-file SeyvanDownloader - "cannot be read" "orvelinstallwizard:e2e"
run step1-no-key SeyvanDownloader \
  "$(printf 'WebHost=%s\nStatsHost=%s\nProbeUrl=http://%s/\nSupportUrl=http://%s/\n' "$here" "$here" "$here" "$here")" \
  "SealKey" "orvelinstallwizard:e2e"
run step2-no-web-host SeyvanDownloader2 \
  "$(printf 'SealKey=e2e refused start key 0123456789A\nStatsHost=%s\nProbeUrl=http://%s/\n' "$here" "$here")" \
  "WebHost" "" "1700000000"

if [ -s "$work/connections" ]; then
  bad "$(wc -l < "$work/connections") connection(s) reached the hosts of the settings"
else
  ok "no connection reached the hosts of the settings"
fi
exit "$fail"
