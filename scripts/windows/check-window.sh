#!/usr/bin/env bash
# The Windows program on a virtual screen under Wine: its window opens with its title, a
# picture of it is kept, Esc ends it with exit code 0.
# Usage: check-window.sh <brimlow.exe> <wine prefix> <picture.png>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=$1 prefix=$2 picture=$3
title='Brimlow - 网址监控'

run_on_screen() {
  "$here/wine-run.sh" "$prefix" "$program" &
  local pid=$! window="" code=0
  for _ in $(seq 1 240); do
    window=$(xdotool search --name "^${title}\$" 2>/dev/null | head -n1 || true)
    [[ -n $window ]] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.5
  done
  if [[ -z $window ]]; then
    echo "check-window: no window titled '$title'" >&2
    kill "$pid" 2>/dev/null || true
    wait "$pid" || true
    return 1
  fi
  sleep 2  # let it draw
  import -window root "$picture" || true
  xdotool windowfocus --sync "$window" 2>/dev/null || true
  xdotool key --clearmodifiers Escape
  for _ in $(seq 1 60); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.5
  done
  if kill -0 "$pid" 2>/dev/null; then
    echo "check-window: still running 30 s after Esc" >&2
    kill "$pid" 2>/dev/null || true
    wait "$pid" || true
    return 1
  fi
  wait "$pid" || code=$?
  echo "check-window: window found, Esc -> exit code $code"
  return "$code"
}

if [[ ${1:-} == --on-screen ]]; then
  shift
  program=$1 prefix=$2 picture=$3
  run_on_screen
  exit
fi
exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" --on-screen "$program" "$prefix" "$picture"
