#!/usr/bin/env bash
# One update applied end to end by the Windows launcher under wine: the loopback HTTPS server
# serves a release zip that replaces the client, an asset and the running launcher itself; the
# launcher then starts the new client with its arguments. A second start removes the launcher's
# backup. Everything runs in a private network namespace with a wine prefix of its own, so its
# wineserver (which makes wine's sockets) starts inside the namespace too.
# Usage: wine_update_test.sh WINE64 LAUNCHER_EXE CLIENT_EXE HTTPS_SERVER_PY PYTHON3 OPENSSL
# Exit code 77: wine or the namespace cannot start here (reported as skipped).
set -euo pipefail

if [[ ${1:-} != --inside ]]; then
  unshare_flags=(--net)
  [[ $(id -u) -eq 0 ]] || unshare_flags+=(--map-root-user)
  if ! unshare "${unshare_flags[@]}" true 2>/dev/null; then
    echo "SKIPPED: no private network namespace here"
    exit 77
  fi
  exec unshare "${unshare_flags[@]}" "$0" --inside "$@"
fi
shift
wine=$1 launcher=$2 client=$3 server_py=$4 python=$5 openssl=$6

if ! ip link set lo up 2>/dev/null; then
  echo "SKIPPED: the namespace's loopback cannot start"
  exit 77
fi

work=$(mktemp -d)
server_pid=
cleanup() {
  [[ -z $server_pid ]] || kill "$server_pid" 2>/dev/null || true
  WINEPREFIX=$work/prefix "$(dirname "$wine")/wineserver" -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAILED: $*"
  exit 1
}

export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if ! "$wine" cmd /c exit 0 >"$work/wine-start.log" 2>&1; then
  cat "$work/wine-start.log"
  echo "SKIPPED: wine cannot start here"
  exit 77
fi

install=$work/install
root=$work/root
mkdir -p "$install" "$root/rel"
cp "$launcher" "$install/launcher.exe"
cp "$client" "$install/client.exe"
printf 'old notes\n' >"$install/notes.txt"

# The release: the same programs with a mark appended (a PE file runs with trailing bytes).
cp "$launcher" "$work/new-launcher.exe"
printf 'new-launcher-build' >>"$work/new-launcher.exe"
cp "$client" "$work/new-client.exe"
printf 'new-client-build' >>"$work/new-client.exe"
"$python" - "$work" "$root/rel/kestrune.zip" <<'EOF'
import sys, zipfile
work, out = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
    z.write(work + "/new-launcher.exe", "launcher.exe")  # the running launcher, not last
    z.write(work + "/new-client.exe", "client.exe")
    z.writestr("notes.txt", "new notes\n")
    z.writestr("assets/hero.txt", "hero\n")
EOF
(cd "$root/rel" && sha256sum kestrune.zip >kestrune.zip.sha256)
publish() {
  printf '{"client_version": "%s", "platforms": {"windows-x86_64": "rel/kestrune.zip"}}' "$1" \
    >"$root/version.json"
}
publish 0.4.0

"$openssl" req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
  -keyout "$work/key.pem" -out "$work/cert.pem" -days 2 -subj "/CN=kestrune test" \
  -addext subjectAltName=IP:127.0.0.1 2>"$work/openssl.log" || { cat "$work/openssl.log"; fail "openssl"; }

mkfifo "$work/port"
"$python" "$server_py" --root "$root" --cert "$work/cert.pem" --key "$work/key.pem" \
  --log "$work/requests.log" >"$work/port" &
server_pid=$!
read -r port <"$work/port" || fail "the test server did not report its port"

run_launcher() {
  set +e
  (cd "$install" && KESTRUNE_TEST_ROOT_PEM="Z:$work/cert.pem" KESTRUNE_CDN="https://127.0.0.1:$port" \
    SPDLOG_LEVEL=info "$wine" "$install/launcher.exe" "$@" >"$work/out.log" 2>&1)
  code=$?
  set -e
  tr -d '\r' <"$work/out.log" >"$work/out.txt"
}
expect_line() {
  grep -qF -- "$1" "$work/out.txt" || { cat "$work/out.txt"; fail "missing line: $1"; }
}

run_launcher "arg one" 'C:\dir with space\' --exit=7
[[ $code -eq 7 ]] || { cat "$work/out.txt"; fail "exit code $code, not 7"; }
expect_line ' INFO updater: version check current="0.3.17" latest=0.4.0'
expect_line ' INFO updater: update applied ✓ from="0.3.17" to=0.4.0'
expect_line ' INFO launcher: updated - re-launching game binary from=0.3.17 to=0.4.0'
expect_line 'stub-client arg=[arg one]'
expect_line 'stub-client arg=[C:\dir with space\]'
cmp -s "$install/client.exe" "$work/new-client.exe" || fail "client.exe was not replaced"
cmp -s "$install/launcher.exe" "$work/new-launcher.exe" || fail "launcher.exe was not replaced"
cmp -s "$install/launcher.exe.old" "$launcher" || fail "launcher.exe.old is not the old launcher"
[[ $(cat "$install/notes.txt") == "new notes" ]] || fail "notes.txt was not replaced"
[[ $(cat "$install/assets/hero.txt") == hero ]] || fail "assets/hero.txt is missing"
[[ -z $(find "$install" -name '*.update_tmp') ]] || fail "temporary files stayed behind"
printf '/version.json\n/rel/kestrune.zip.sha256\n/rel/kestrune.zip\n' | cmp -s - "$work/requests.log" ||
  { cat "$work/requests.log"; fail "unexpected requests"; }

# The new launcher finds itself up to date, and its update step removes the backup.
publish 0.3.17
run_launcher
[[ $code -eq 0 ]] || { cat "$work/out.txt"; fail "second start: exit code $code"; }
expect_line ' INFO launcher: client is up to date'
[[ ! -e $install/launcher.exe.old ]] || fail "the backup stayed after the next update step"
cmp -s "$install/launcher.exe" "$work/new-launcher.exe" || fail "launcher.exe changed again"
echo "passed: update applied end to end under wine"
