#!/usr/bin/env bash
# scripts/setup while another package manager holds the package lock: it waits, says so, and
# installs once the lock is free; any other failure of apt-get ends it at once with apt-get's own
# error. apt-get, dpkg-query, sudo and cmake are stand-ins on PATH that log what they are asked.
set -uo pipefail
setup="$(cd "$(dirname "$0")/../.." && pwd)/scripts/setup"
failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

# One run: apt-get answers each call with the next line of `answers` ("lock-update", "lock-dpkg",
# "missing-package" or "ok").
run_case() {
  local name="$1" answers="$2"
  work="$(mktemp -d)"
  mkdir -p "$work/bin"
  printf '%s\n' $answers >"$work/answers"
  cat >"$work/bin/dpkg-query" <<'EOF'
#!/usr/bin/env bash
# Every package is installed but minisign.
[ "${!#}" = minisign ] && exit 1
printf 'install ok installed'
EOF
  cat >"$work/bin/apt-get" <<EOF
#!/usr/bin/env bash
echo "\$*" >>"$work/apt-calls"
answer="\$(head -n 1 "$work/answers")"
sed -i 1d "$work/answers"
case "\$answer" in
  lock-update) echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)" >&2; exit 100 ;;
  lock-dpkg) echo "E: Unable to acquire the dpkg frontend lock (/var/lib/dpkg/lock-frontend), is another process using it?" >&2; exit 100 ;;
  missing-package) echo "E: Unable to locate package minisign" >&2; exit 100 ;;
  *) exit 0 ;;
esac
EOF
  cat >"$work/bin/sudo" <<'EOF'
#!/usr/bin/env bash
exec "$@"
EOF
  cat >"$work/bin/cmake" <<EOF
#!/usr/bin/env bash
echo "\$*" >>"$work/cmake-calls"
EOF
  chmod +x "$work/bin/"*
  PATH="$work/bin:$PATH" "$setup" "$work/build" >"$work/out" 2>"$work/err"
  status=$?
}

# Held for one update and one install: both wait, say so, and go on.
run_case "lock held" "lock-update ok lock-dpkg ok"
[ "$status" = 0 ] || fail "lock held: setup ended with $status: $(cat "$work/err")"
calls="$(cut -d' ' -f1-5 "$work/apt-calls" | tr '\n' '|')"
[ "$calls" = "update -qq|update -qq|-o DPkg::Lock::Timeout=10 install -y -qq|-o DPkg::Lock::Timeout=10 install -y -qq|" ] ||
  fail "lock held: apt-get was asked $calls"
grep -q -- "--no-install-recommends minisign$" "$work/apt-calls" || fail "lock held: minisign was not installed: $(cat "$work/apt-calls")"
grep -q "another package manager (apt-get, dpkg or automatic updates) is running; waiting for it to finish" "$work/err" ||
  fail "lock held: nothing said while waiting: $(cat "$work/err")"
[ -s "$work/cmake-calls" ] || fail "lock held: the build was not configured"
rm -rf "$work"

# Any other failure is not waited for: apt-get's error, and no build configured.
run_case "other failure" "ok missing-package ok"
[ "$status" = 100 ] || fail "other failure: setup ended with $status"
[ "$(wc -l <"$work/apt-calls")" = 2 ] || fail "other failure: apt-get was asked again: $(cat "$work/apt-calls")"
grep -q "E: Unable to locate package minisign" "$work/err" || fail "other failure: apt-get's error was not shown: $(cat "$work/err")"
grep -q "waiting" "$work/err" && fail "other failure: it said it waits"
[ -e "$work/cmake-calls" ] && fail "other failure: the build was configured"
rm -rf "$work"

exit $((failures > 0))
