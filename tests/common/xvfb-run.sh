#!/bin/sh
# Runs a display test on its own virtual X server. The search for a free server
# number starts at a random point, so that test runs started at the same moment
# (other builds on this machine) rarely try the same number.
start=$(( $(od -An -N2 -tu2 /dev/urandom | tr -d ' ') % 800 + 100 ))
exec xvfb-run -a -n "$start" -s "-screen 0 1024x768x24 -dpi 96" "$@"
