# shellcheck shell=bash disable=SC2034
# Set-up shared by the end-to-end scripts; each sources it first thing with
# its own arguments:
#   . "$(dirname "${BASH_SOURCE[0]}")/common.sh" "$@"
# Arguments: <source folder> <build program folder> <work folder>.
set -uo pipefail
src="$1"
built="$2"
work="$3"

fail=0
ok() { printf 'ok: %s\n' "$*"; }
bad() { printf 'FAIL: %s\n' "$*" >&2; fail=1; }

# need_tools <command>...: ends the test at once when one is missing.
need_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (tools/install-deps)" >&2; exit 1; }
  done
}

# need_programs: ends the test at once when the build made no programs.
need_programs() {
  [ -x "$built/SeyvanDownloader" ] && [ -x "$built/SeyvanDownloader2" ] ||
    { echo "FAIL: the build made no programs in $built" >&2; exit 1; }
}

# copy_programs: a fresh work folder holding the program folder as the build
# lays it out, without a deployment.cfg.
copy_programs() {
  rm -rf "$work"
  mkdir -p "$work" || exit 1
  cp -a "$built" "$work/SeyvanDownloader" || exit 1
  rm -f "$work/SeyvanDownloader/deployment.cfg"
}

# Processes the test starts inherit SEYVAN_E2E_MARK="$mark" in their
# environment, so that whatever is left afterwards is found by that mark.
# marked: the processes that carry the mark, this shell's aside (zombies have
# no environment left).
marked() {
  local e p
  for e in $(grep -lxzF -- "SEYVAN_E2E_MARK=$mark" /proc/[0-9]*/environ 2>/dev/null); do
    p="${e#/proc/}"
    p="${p%/environ}"
    [ "$p" = "$$" ] || printf '%s ' "$p"
  done
}

cleanup_marked() {
  local p
  for p in $(marked); do kill -KILL "$p" 2>/dev/null; done
}

# check_none_marked <text>: waits up to ten seconds for the marked processes
# to end; ok with the text when none is left, else names those left.
check_none_marked() {
  local left="" i p
  for ((i = 0; i < 100; i++)); do
    left=$(marked)
    [ -z "$left" ] && break
    sleep 0.1
  done
  if [ -z "$left" ]; then
    ok "$1"
  else
    bad "processes of the demo are left: $(for p in $left; do tr '\0' ' ' < "/proc/$p/cmdline" 2>/dev/null | cut -c1-100; echo; done)"
  fi
}

# finish_demo: the verdict of a test that copied the programs and ran the demo
# in the workspace $ws; ends the test. The copied programs are large
# (sanitizer build): only a failure keeps them, and names the workspace.
finish_demo() {
  if [ "$fail" = 0 ]; then
    rm -rf "$work/SeyvanDownloader"
    echo "PASS"
  else
    echo "the run's workspace: $ws" >&2
  fi
  exit $fail
}
