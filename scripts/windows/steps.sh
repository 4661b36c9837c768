# Sourced by the Windows scripts: `step_done NAME` prints how long the step since the last
# call (or since sourcing) took.
step_start=$(date +%s)
step_done() {
  local now
  now=$(date +%s)
  printf '[windows] %-26s %5d s\n' "$1" $((now - step_start))
  step_start=$now
}
