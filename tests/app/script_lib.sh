# shellcheck shell=bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>
# What the program's shell tests share; sourced by them, never run.
#   fail MESSAGE...          prints FAIL and the program's output so far
#                            ($work/program.log, if any), and exits 1
#   wait_for TENTHS CMD...   runs CMD every tenth of a second until it
#                            succeeds, for at most TENTHS tenths
#   need_tools TOOL...       fails on the first one not installed
#   make_work                $work, a temporary folder, and $pids: processes
#                            ended in reverse order at exit, then the folder
#                            is removed
#   start_xvfb GEOMETRY      a private Xvfb on a free display: its pid in
#                            $pids, its name in $display
#   in_private_session "$0" "$@"
#                            runs the script again inside a D-Bus session of
#                            its own (with a home and runtime folder of its
#                            own) and exits with its status; returns only
#                            inside that session, with --in-session shifted
#                            off by the caller

fail() {
  echo "FAIL: $*" >&2
  if [ -n "${work:-}" ] && [ -s "$work/program.log" ]; then
    echo "--- program output:" >&2
    cat "$work/program.log" >&2
  fi
  exit 1
}

wait_for() {
  local tenths=$1
  shift
  for _ in $(seq "$tenths"); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

need_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null ||
      fail "$tool is not installed (scripts/install-deps.sh installs it)"
  done
}

make_work() {
  work=$(mktemp -d)
  pids=()
  trap _end_work EXIT
}

_end_work() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[$i]}" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  rm -rf "$work"
}

# -displayfd: Xvfb picks a free display and writes its number once it
# accepts clients. -br: a plain black root, so an unpainted window shows one
# color.
start_xvfb() {
  Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp -br 3>"$work/display" 2>"$work/xvfb.log" &
  pids+=($!)
  wait_for 100 test -s "$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
  # shellcheck disable=SC2034 # read by the scripts that source this
  display=":$(head -n1 "$work/display")"
}

# The session bus, and the accessibility bus it starts, get a home and a
# runtime folder of their own: the accessibility bus puts its socket there,
# and a shared one would be taken away by another test's bus as it ends.
in_private_session() {
  local script=$1
  shift
  [ "${1:-}" = --in-session ] && return 0
  local session status=0
  session=$(mktemp -d)
  HOME="$session" XDG_RUNTIME_DIR="$session" dbus-run-session -- "$script" --in-session "$@" ||
    status=$?
  rm -rf "$session"
  exit "$status"
}
