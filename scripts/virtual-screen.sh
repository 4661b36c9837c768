#!/usr/bin/env bash
# Runs a command on a virtual screen of its own (Xvfb, 1024x768, 24-bit colour).
# Usage: scripts/virtual-screen.sh command [arguments...]
#
# -noreset: otherwise the X server resets whenever its last client leaves, and a program
# that connects in that moment is dropped and ends at once. Tests start programs one after
# another, so without it about one start in a few hundred (up to one in twenty, seen here)
# fails for no fault of the program.
set -euo pipefail
exec xvfb-run -a -s "-screen 0 1024x768x24 -noreset" "$@"
