#!/bin/sh
# Runs a display test on its own virtual X server. The search for a free server
# number starts at a random point, so that test runs started at the same moment
# (other builds on this machine) rarely try the same number. The toolkit's
# settings, recent-file lists and caches go to a private folder, not the user's.
start=$(( $(od -An -N2 -tu2 /dev/urandom | tr -d ' ') % 800 + 100 ))
home=$(mktemp -d "${TMPDIR:-/tmp}/seyvan-gui.XXXXXX") || exit 1
export XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache"
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
xvfb-run -a -n "$start" -s "-screen 0 1024x768x24 -dpi 96" "$@"
rc=$?
rm -rf "$home"
exit $rc
