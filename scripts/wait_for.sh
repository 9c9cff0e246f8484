# Sourced by the scripts and tests that wait on a condition, not run by itself.
# wait_for COMMAND [ARGS...]: runs the command every 0.1 s until it succeeds (returns 0) or
# 30 s have passed (returns 1).
wait_for() {
  for _ in $(seq 300); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}
