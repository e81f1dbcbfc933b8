#!/usr/bin/env bash
# tools/walk-wizard on a virtual X server, told which device to tick, facing a
# device page (a scene file as the wizard's window writes it) where that
# device is missing, listed twice, or where another device is ticked already.
#
# Checked: a device missing from the list ends the walk at once with exit 1
# and a message naming the device and the ones listed, and nothing is ticked;
# so does a name that two boxes carry;
# a ticked box of another device is cleared before anything else, and that
# device is never ticked.
#
# Usage: walk-wizard-e2e.sh <source folder> <build program folder> <work folder>
. "$(dirname "${BASH_SOURCE[0]}")/common.sh" "$@"

need_tools xvfb-run xdotool import
rm -rf "$work"
mkdir -p "$work/scene" || exit 1

# The walk follows a process group and the window's process: a process of
# this test stands for both.
setsid sleep 600 &
holder=$!
trap 'kill "$holder" 2>/dev/null' EXIT

scene() {  # scene <box line>...: the device page with these check boxes
  local tab=$'\t'
  {
    printf 'program\tSeyvanDownloader2\tpid\t%s\tseq\t1\n' "$holder"
    printf '[screen]\n'
    printf '0\tForm_InstallWizard\tform\t1\t1\t191\t172\t642\t423\t0\t"SeyvanDownloader"\n'
    printf '11\tm_button_3\tbutton\t1\t0\t623\t548\t140\t30\t0\t"Next"\n'
    printf '33\tm_devices_panel\tpanel\t1\t1\t191\t293\t640\t140\t0\t""\n'
    local line
    for line in "$@"; do printf '%s\n' "${line//|/$tab}"; done
    printf '[dialogs]\n'
  } > "$work/scene/Form_InstallWizard.scene"
}

walk() {  # walk <screens folder> <time limit> [option]...: the walk's output in $out, its status in $rc
  local screens="$1" limit="$2"
  shift 2
  out=$(xvfb-run -a -s "-screen 0 1024x768x24" /usr/bin/python3 "$src/tools/walk-wizard" \
          --scene-dir "$work/scene" --screens "$screens" --group "$holder" --time-limit "$limit" "$@" 2>&1)
  rc=$?
  printf '%s\n' "$out"
}

# The named device is not in the list: the walk ends, saying so.
scene '35||checkbox|1|1|231|293|580|30|0|"Seyvan_Alder"' '36||checkbox|1|1|231|315|580|30|0|"Seyvan_Cedar"'
walk "$work/screens-missing" 300 --device Seyvan_Birch
if [ "$rc" = 1 ]; then ok "a missing device ends the walk with 1"; else bad "a missing device: the walk ended with $rc"; fi
if grep -qF 'walk: the device "Seyvan_Birch" is not in the list of devices (listed: "Seyvan_Alder", "Seyvan_Cedar")' <<< "$out"; then
  ok "the walk names the missing device and the listed ones"
else
  bad "the walk did not say which device is missing"
fi
if grep -q 'walk: ticking\|walk: clearing\|walk: pressing' <<< "$out"; then bad "the walk acted on the page"; else ok "nothing was ticked or pressed"; fi

# Two boxes carry the name (a device of the user's of the same model beside
# the demo's): nothing tells them apart, so neither is ticked and the walk
# ends at once, saying why.
scene '35||checkbox|1|1|231|293|580|30|0|"Seyvan_Birch"' '36||checkbox|1|1|231|315|580|30|0|"Seyvan_Birch"'
walk "$work/screens-twice" 300 --device Seyvan_Birch
if [ "$rc" = 1 ]; then ok "a name listed twice ends the walk with 1"; else bad "a name listed twice: the walk ended with $rc"; fi
if grep -qF 'walk: more than one device in the list is called "Seyvan_Birch": the walk ticks none of them' <<< "$out"; then
  ok "the walk says the name is listed twice"
else
  bad "the walk did not say the name is listed twice"
fi
if grep -q 'walk: ticking\|walk: clearing\|walk: pressing' <<< "$out"; then
  bad "the walk acted on a page where the name is listed twice"
else
  ok "nothing was ticked or pressed where the name is listed twice"
fi

# Another device is ticked already: it is cleared first and never ticked. The
# page stays as it is (no program answers the clicks), so the walk ends at its
# time limit.
scene '35||checkbox|1|1|231|293|580|30|1|"Seyvan_Alder"' '36||checkbox|1|1|231|315|580|30|0|"Seyvan_Birch"'
walk "$work/screens-ticked" 8 --device Seyvan_Birch
if [ "$rc" = 2 ]; then ok "the walk ended at its time limit"; else bad "the walk ended with $rc"; fi
first=$(grep -m1 'walk: ticking\|walk: clearing\|walk: pressing' <<< "$out")
if [ "$first" = 'walk: clearing the device "Seyvan_Alder"' ]; then
  ok "the other device's box was cleared first"
else
  bad "the walk's first action was: $first"
fi
if grep -q 'walk: ticking the device "Seyvan_Alder"\|walk: pressing Next' <<< "$out"; then
  bad "the walk ticked the other device or went on with it ticked"
else
  ok "the other device was never ticked, Next never pressed"
fi

[ "$fail" = 0 ] && echo "PASS"
exit $fail
