#!/usr/bin/env bash
# The demo when the web-service stand-in cannot come up (here: the Python it
# runs on lacks the ssl module, as a Python built without it would): the demo
# says so, names the stand-in's output, and stops there. Step 1 is never
# started, no deployment.cfg or launch parameter is made, nothing of the demo
# is left running, and the stand-in's own error is in the file the demo names.
#
# Usage: demo-standin-down-e2e.sh <source folder> <build program folder> <work folder>
. "$(dirname "${BASH_SOURCE[0]}")/common.sh" "$@"

need_programs

rm -rf "$work"
mkdir -p "$work/broken-python" || exit 1
ws="$work/ws"
mark="demo-standin-down-$$-$RANDOM$RANDOM"
# Only the stand-in imports ssl; the demo's own Python steps do not.
printf 'raise ImportError("this Python has no ssl module")\n' > "$work/broken-python/ssl.py"

trap cleanup_marked EXIT

timeout -k 10 300 env -u DISPLAY -u WAYLAND_DISPLAY SEYVAN_E2E_MARK="$mark" PYTHONPATH="$work/broken-python" \
  SEYVAN_DEMO_PROGRAMS="$built" SEYVAN_DEMO_WORKSPACE="$ws" \
  bash "$src/tools/demo" > "$work/demo.out" 2>&1
rc=$?
cat "$work/demo.out"

if [ "$rc" != 0 ] && [ "$rc" != 124 ] && [ "$rc" != 137 ]; then
  ok "the demo failed ($rc)"
else
  bad "the demo ended with $rc"
fi
if grep -qF "demo: the web-service stand-in did not come up (its output is in $ws/standin/stderr.log); stopping" "$work/demo.out"; then
  ok "the demo says the stand-in did not come up and where its output is"
else
  bad "the demo did not say that the stand-in did not come up"
fi
if grep -q "this Python has no ssl module" "$ws/standin/stderr.log" 2>/dev/null; then
  ok "the stand-in's own error is in the file the demo names"
else
  bad "the stand-in's error is not in $ws/standin/stderr.log"
fi
if [ -e "$ws/step1.out" ] || grep -q "starting step 1\|no display: the wizard runs" "$work/demo.out"; then
  bad "the demo went on to start step 1"
else
  ok "step 1 was never started"
fi
if [ -e "$ws/deployment.cfg" ]; then bad "a deployment.cfg was written"; else ok "no deployment.cfg was written"; fi

check_none_marked "nothing of the demo is left running"

[ "$fail" = 0 ] && echo "PASS"
exit $fail
