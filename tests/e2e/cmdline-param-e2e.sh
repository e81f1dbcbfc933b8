#!/usr/bin/env bash
# Step 1 of the build, on a virtual X server with the real toolkit, started as
# the account page's link starts it: with the launch parameter (the user's
# sealed password, token and session) as its argument. While it logs in (the
# web-service stand-in holds the login's answer), any local user can read its
# process list entry: /proc/<pid>/cmdline must show the program, and nothing of
# the parameter.
#
# Usage: cmdline-param-e2e.sh <source folder> <build program folder> <work folder>
. "$(dirname "${BASH_SOURCE[0]}")/common.sh" "$@"

need_tools xvfb-run openssl
need_programs
copy_programs

mark="cmdline-param-$$-$RANDOM"
export SEYVAN_E2E_MARK="$mark"
trap cleanup_marked EXIT

key="cmdline e2e key 0123456789ABCDEF"
mkdir -p "$work/home" "$work/config" "$work/data" "$work/cache" "$work/tmp" "$work/peer"

# The stand-in answers the login only after a long while: step 1 waits in it.
SEYVAN_PEER_KEY="$key" /usr/bin/python3 "$src/tests/peers/webservice.py" --no-stdin-watch --max-seconds 240 \
  --workdir "$work/peer" --script-json '{"answers":{"LOGINCHECK":{"json":{"loginOK":false},"delay_ms":200000}}}' \
  > "$work/peer.ready" 2> "$work/peer.err" &
for _ in $(seq 1 400); do [ -s "$work/peer.ready" ] && break; sleep 0.05; done
ready=$(head -n 1 "$work/peer.ready")
[ -n "$ready" ] || { echo "FAIL: the stand-in did not come up" >&2; cat "$work/peer.err" >&2; exit 1; }
field() { /usr/bin/python3 -c 'import json,sys; print(json.loads(sys.argv[1])[sys.argv[2]])' "$ready" "$1"; }
host=$(field host)
stats_host=$(field stats_host)
control=$(field control_port)
(umask 077 && printf 'SealKey=%s\nWebHost=%s\nStatsHost=%s\nProbeUrl=http://%s/\nCaFile=%s\n' \
  "$key" "$host" "$stats_host" "$stats_host" "$(field ca_file)" > "$work/SeyvanDownloader/deployment.cfg")

param=$(cd "$src/tests/peers" && SEYVAN_PEER_KEY="$key" /usr/bin/python3 launchparam.py \
  --set Pwd=e2e-cmdline-Pass-6Z --set Token=e2e-cmdline-token-2M --set sessionId=e2e-cmdline-session-1K)
[ -n "$param" ] || { echo "FAIL: no launch parameter" >&2; exit 1; }

start=$(( $(od -An -N2 -tu2 /dev/urandom | tr -d ' ') % 800 + 100 ))
env -u SEYVAN_DEPLOYMENT -u DISPLAY -u WAYLAND_DISPLAY \
  HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" \
  TMPDIR="$work/tmp" GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 SEYVAN_MTP=off \
  ASAN_OPTIONS=detect_leaks=0 \
  timeout -k 10 200 xvfb-run -a -n "$start" -s "-screen 0 1024x768x24 -dpi 96" \
  "$work/SeyvanDownloader/SeyvanDownloader" "$param" > "$work/out" 2> "$work/err" &

# Once the login request has reached the stand-in, step 1 has long taken its
# parameter.
hits=""
for _ in $(seq 1 600); do
  hits=$(/usr/bin/python3 -c 'import sys, urllib.request as u; print(u.urlopen(sys.argv[1], timeout=5).read().decode())' \
    "http://127.0.0.1:$control/hits" 2>/dev/null)
  case "$hits" in *'"func:LOGINCHECK"'*) break ;; esac
  sleep 0.1
done
case "$hits" in
  *'"func:LOGINCHECK"'*) ok "step 1 waits for the login's answer" ;;
  *) bad "the login request never came: $hits"; cat "$work/err" >&2; exit 1 ;;
esac

pid=""
for p in $(marked); do
  [ "$(readlink "/proc/$p/exe" 2>/dev/null)" = "$work/SeyvanDownloader/SeyvanDownloader" ] && pid="$p"
done
[ -n "$pid" ] || { bad "no running step 1 found"; exit 1; }
tr '\0' '\n' < "/proc/$pid/cmdline" > "$work/cmdline"
if grep -qF "$work/SeyvanDownloader/SeyvanDownloader" "$work/cmdline"; then
  ok "the process list shows the program"
else
  bad "the process list does not show the program: $(cat "$work/cmdline")"
fi
# The parameter whole, or any piece of it.
if grep -qF -- "${param:0:24}" "$work/cmdline" || grep -qF -- "${param: -24}" "$work/cmdline" ||
  grep -q 'orvelinstallwizard' "$work/cmdline"; then
  bad "the process list shows the launch parameter"
else
  ok "the process list shows nothing of the launch parameter"
fi
if ps -o args= -p "$pid" | grep -qF -- "${param:0:24}"; then
  bad "ps shows the launch parameter"
else
  ok "ps shows nothing of the launch parameter"
fi
if grep -E 'ERROR: AddressSanitizer|runtime error:' "$work/err" >/dev/null; then
  bad "a sanitizer report"; grep -E -A12 'ERROR: AddressSanitizer|runtime error:' "$work/err" | head -40 >&2
fi

cleanup_marked
check_none_marked "no process of the run is left"
[ "$fail" = 0 ] && rm -rf "$work/SeyvanDownloader"
exit "$fail"
