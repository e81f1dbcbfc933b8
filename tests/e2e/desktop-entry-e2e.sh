#!/usr/bin/env bash
# The desktop entry of step 1: the build's entry passes desktop-file-validate
# and names the program's icon, which the build wrote;
# an entry made for a sandbox program folder and registered in a sandboxed
# XDG_DATA_HOME makes xdg-open start its program (here a recorder) with the
# address unchanged, as one argument, never through a shell.
#
# Usage: desktop-entry-e2e.sh <source folder> <build program folder> <work folder>
set -uo pipefail
src="$1"
built="$2"
work="$3"

fail=0
check() {  # check <what> <expected> <actual>
  if [ "$2" != "$3" ]; then
    printf 'FAIL: %s\n  expected: %q\n  actual:   %q\n' "$1" "$2" "$3" >&2
    fail=1
  else
    printf 'ok: %s\n' "$1"
  fi
}

for tool in desktop-file-validate xdg-open xdg-mime identify convert; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (tools/install-deps)" >&2; exit 1; }
done

# The build's own entry, beside the programs.
entry="$built/SeyvanDownloader.desktop"
[ -f "$entry" ] || { echo "FAIL: the build wrote no $entry" >&2; exit 1; }
out="$(desktop-file-validate "$entry" 2>&1)"
check "the build's entry passes desktop-file-validate" "" "$out"
check "the build's entry names the scheme" "MimeType=x-scheme-handler/orvelinstallwizard;" \
  "$(grep '^MimeType=' "$entry")"
check "the build's entry starts step 1 of its folder with the address" \
  "Exec=$(cd "$built" && pwd)/SeyvanDownloader %u" "$(grep '^Exec=' "$entry")"

# The program's mark as the entry's icon: the build's picture, 48 x 48.
icon="$(cd "$built" && pwd)/ovwimg/SeyvanDownloader.xpm"
check "the build's entry names the program's icon" "Icon=$icon" "$(grep '^Icon=' "$entry")"
check "the icon is a 48 x 48 picture" "48x48" "$(identify -format '%wx%h' "$icon" 2>&1)"
check "the icon shows the mark's green" "yes" \
  "$(convert "$icon" -format '%[pixel:p{24,6}]' info: 2>/dev/null | grep -qi -e 'A1B424' -e '161,180,36' && echo yes)"

# A sandbox: its own home and XDG folders, a program folder as the build lays
# it out, with a recorder in step 1's place.
rm -rf "$work"
mkdir -p "$work/home" "$work/config" "$work/data" "$work/prog" "$work/calls" || exit 1
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
export XDG_DATA_DIRS="$work/data" XDG_CONFIG_DIRS="$work/config"
# The generic opener (no desktop session): a display name is enough for it to
# look up the scheme's handler; no browser may stand in for the handler.
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID MATE_DESKTOP_SESSION_ID
unset WAYLAND_DISPLAY
export DISPLAY=":w312-none" BROWSER=/bin/false
cat > "$work/prog/SeyvanDownloader" <<REC
#!/bin/sh
# Records its arguments, one file per call: their count, then each with a
# NUL after it.
n=\$(ls "$work/calls" | wc -l)
{ printf '%s\0' "\$#"; for a in "\$@"; do printf '%s\0' "\$a"; done; } > "$work/calls/\$n"
REC
chmod +x "$work/prog/SeyvanDownloader"

bash "$src/tools/desktop-entry" make "$work/prog" "$work/prog/SeyvanDownloader.desktop" || exit 1
bash "$src/tools/desktop-entry" register "$work/prog/SeyvanDownloader.desktop" >/dev/null || exit 1
check "registered for the user" "yes" \
  "$([ -f "$work/data/applications/SeyvanDownloader.desktop" ] && echo yes)"
check "the scheme's default handler" "SeyvanDownloader.desktop" \
  "$(xdg-mime query default x-scheme-handler/orvelinstallwizard)"

# Addresses as the maker's site hands them over: Base64 with '+', '/', '=';
# and ones a shell would take apart or run.
params=(
  "orvelinstallwizard:q83vEjRWeJq8AQIDBAUGBwgJ+/AbCd==/Zz+"
  "orvelinstallwizard:a b  c"
  "orvelinstallwizard:\$(touch $work/injected);\`touch $work/injected\`|&>x"
  "orvelinstallwizard:'quoted' \"twice\" %u %f \\n \\\\ *"
)
i=0
for p in "${params[@]}"; do
  rm -f "$work/calls"/*
  xdg-open "$p" >/dev/null 2>"$work/xdg-open.err"
  rc=$?
  check "xdg-open succeeds for address $i" "0" "$rc"
  # The recorder may still be writing when xdg-open returns.
  for _ in $(seq 50); do [ -s "$work/calls/0" ] && break; sleep 0.1; done
  check "one start of the program for address $i" "1" "$(ls "$work/calls" | wc -l)"
  if [ -f "$work/calls/0" ]; then
    mapfile -d '' got < "$work/calls/0"
    check "the program got one argument for address $i" "1" "${got[0]:-}"
    check "the program got the address unchanged ($i)" "$p" "${got[1]:-}"
  fi
  i=$((i + 1))
done
check "nothing of an address was run" "no" "$([ -e "$work/injected" ] && echo yes || echo no)"

if [ "$fail" != 0 ]; then
  echo "desktop-entry-e2e: FAILED (sandbox kept in $work)" >&2
  exit 1
fi
rm -rf "$work"
echo "desktop-entry-e2e: passed"
