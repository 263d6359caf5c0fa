#!/usr/bin/env bash
# scripts/run without a display: every start opens the window, so it says so at once, before it
# checks a package or builds anything, whatever else the arguments hold; a display named on the
# command line goes on to the build. dpkg-query, apt-get, sudo and cmake are stand-ins on PATH
# that log what they are asked; the package check ends each run that goes on (apt-get cannot
# install), so nothing is built.
set -uo pipefail
run="$(cd "$(dirname "$0")/../.." && pwd)/scripts/run"
failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

# One run of scripts/run with the given arguments, in an environment without a display unless
# `display` is given.
run_case() {
  local display="$1"
  shift
  work="$(mktemp -d)"
  mkdir -p "$work/bin"
  cat >"$work/bin/dpkg-query" <<EOF
#!/usr/bin/env bash
echo "\$*" >>"$work/checked"
# Every package is installed but minisign.
[ "\${!#}" = minisign ] && exit 1
printf 'install ok installed'
EOF
  cat >"$work/bin/apt-get" <<'EOF'
#!/usr/bin/env bash
echo "E: Unable to locate package minisign" >&2
exit 100
EOF
  cat >"$work/bin/sudo" <<'EOF'
#!/usr/bin/env bash
exec "$@"
EOF
  cat >"$work/bin/cmake" <<EOF
#!/usr/bin/env bash
echo "\$*" >>"$work/built"
exit 1
EOF
  chmod +x "$work/bin/"*
  if [ -n "$display" ]; then
    env -u WAYLAND_DISPLAY DISPLAY="$display" PATH="$work/bin:$PATH" QV_RUN_BUILD_DIR="$work/build" "$run" "$@" \
      >"$work/out" 2>"$work/err"
  else
    env -u DISPLAY -u WAYLAND_DISPLAY PATH="$work/bin:$PATH" QV_RUN_BUILD_DIR="$work/build" "$run" "$@" \
      >"$work/out" 2>"$work/err"
  fi
  status=$?
}

said="run: there is no display to open the window on: neither DISPLAY nor WAYLAND_DISPLAY is set."

# The window's starts: said at once, status 1, nothing checked, configured or built.
for args in "" "--demo" "--display" "quorvel://mods/a/b --demo" "--version" "--help" "--frobnicate" "--class x"; do
  # shellcheck disable=SC2086
  run_case "" $args
  [ "$status" = 1 ] || fail "'$args': scripts/run ended with $status: $(cat "$work/err")"
  grep -qF -- "$said" "$work/err" || fail "'$args': nothing said of the display: $(cat "$work/err")"
  [ -e "$work/checked" ] && fail "'$args': the packages were checked first"
  [ -e "$work/built" ] && fail "'$args': the build was configured"
  [ -s "$work/out" ] && fail "'$args': standard output holds $(cat "$work/out")"
  rm -rf "$work"
done

# A display named on the command line, or one in the environment: the packages are checked (and
# the stand-in apt-get ends the run there).
check_goes_on() {
  local what="$1"
  [ "$status" = 100 ] || fail "$what: scripts/run ended with $status: $(cat "$work/err")"
  grep -qF -- "no display" "$work/err" && fail "$what: it said there is no display"
  grep -qF -- "run: checking the packages the build needs" "$work/err" || fail "$what: the packages were not checked: $(cat "$work/err")"
  [ -s "$work/checked" ] || fail "$what: dpkg-query was not asked"
  rm -rf "$work"
}
for args in "--display :7" "--display=:7 --demo" "--demo --display :7 --help"; do
  # shellcheck disable=SC2086
  run_case "" $args
  check_goes_on "'$args' without a display"
done
run_case ":7"
check_goes_on "DISPLAY=:7"
run_case ":7" --demo
check_goes_on "DISPLAY=:7 --demo"

exit $((failures > 0))
