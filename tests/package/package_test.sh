#!/usr/bin/env bash
# The two Debian packages, made by CPack from the built tree and checked as a user's system sees them.
# package_test.sh STEP BUILD_DIR OUT_DIR VERSION [PROBE] (PLIVORA_SOURCE_DIR in the environment); exit
# code 77 says that a tool is missing.
#   build    makes plivora_VERSION_amd64.deb and plivora-account-service_VERSION_amd64.deb in OUT_DIR
#   lintian  no error (nor warning) from lintian on either
#   files    the desktop entry and the metainfo validate, the version is the project's everywhere (the
#            packages, the metainfo, the changelog, vcpkg.json), and the program's package holds
#            everything that the build puts in data/
#   program  the program, unpacked into a scratch root, starts offscreen against the local service and
#            shows the sign-in screen, from the unpacked files alone
#   unit     the service's unit passes systemd-analyze verify, and its sandbox rates "OK" or better
#   service  the unpacked service answers /healthz
set -euo pipefail
step=$1 build=$2 out=$3 version=$4 probe=${5:-}
program_deb=$out/plivora_${version}_amd64.deb
service_deb=$out/plivora-account-service_${version}_amd64.deb

fail() { echo "FAIL: $*" >&2; exit 1; }
need() { command -v "$1" >/dev/null || { echo "SKIP: $1 is not installed (scripts/install-deps)"; exit 77; }; }
scratch=$(mktemp -d /tmp/plivora-package.XXXXXX)
cleanup() { for pid in ${pids:-}; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done; rm -rf "$scratch"; }
trap cleanup EXIT
unpack() { mkdir -p "$scratch/root"; dpkg-deb -x "$1" "$scratch/root"; }

# Starts the unpacked service with these arguments; sets service_url once it listens.
start_service() {
  mkfifo "$scratch/stdin"
  "$scratch/root/usr/bin/plivora-account-service" --data "$scratch/service" --stop-on-stdin-eof "$@" \
    <"$scratch/stdin" >"$scratch/service.log" 2>&1 &
  pids="${pids:-} $!"
  exec 3>"$scratch/stdin"
  for _ in $(seq 1 200); do
    service_url=$(grep -o 'à l’écoute sur http://[0-9.]*:[0-9]*/' "$scratch/service.log" | grep -o 'http.*' || true)
    [ -n "$service_url" ] && return 0
    kill -0 "${pids##* }" 2>/dev/null || break
    sleep 0.1
  done
  cat "$scratch/service.log" >&2
  return 1
}

case "$step" in
build)
  need dpkg-deb
  rm -rf "$out"
  cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out" >"$scratch/cpack.log" 2>&1 || { cat "$scratch/cpack.log"; fail "cpack"; }
  for deb in "$program_deb" "$service_deb"; do
    [ -f "$deb" ] || { ls "$out" >&2; fail "$(basename "$deb") was not made"; }
  done
  ;;
lintian)
  need lintian
  # Run as root, lintian says so on a line of its own; every other line is a finding.
  findings=$(lintian --no-cfg --fail-on error,warning "$program_deb" "$service_deb" 2>&1 | grep -v 'running with root privileges' || true)
  [ -z "$findings" ] || fail "lintian: $findings"
  ;;
files)
  need desktop-file-validate
  need appstreamcli
  unpack "$program_deb"
  root=$scratch/root
  desktop-file-validate "$root/usr/share/applications/plivora.desktop" || fail "desktop-file-validate"
  grep -q '^Exec=plivora$' "$root/usr/share/applications/plivora.desktop" || fail "the desktop entry passes files to the program"
  ! grep -q '^MimeType=' "$root/usr/share/applications/plivora.desktop" || fail "the desktop entry claims file types"
  appstreamcli validate --no-net "$root/usr/share/metainfo/org.plivora.Plivora.metainfo.xml" || fail "appstreamcli validate"
  # The metainfo, the desktop entry and the icons together, as a software centre reads them.
  appstreamcli validate-tree --no-net "$root" || fail "appstreamcli validate-tree"
  for size in 16 24 32 48 64 128 256; do
    identify -format '%wx%h' "$root/usr/share/icons/hicolor/${size}x$size/apps/plivora.png" | grep -qx "${size}x$size" ||
      fail "the ${size}x$size icon"
  done
  # Every dependency named exists (installed, or in the archive), as apt would install the two.
  apt-get install --simulate -q --no-install-recommends "$program_deb" "$service_deb" >"$scratch/apt.log" 2>&1 ||
    { cat "$scratch/apt.log"; fail "apt cannot install the packages"; }
  # One version everywhere: both packages, the metainfo's release and the changelog's last entry.
  for deb in "$program_deb" "$service_deb"; do
    [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$(basename "$deb") has version $(dpkg-deb -f "$deb" Version)"
  done
  grep -q "<release version=\"$version\"" "$root/usr/share/metainfo/org.plivora.Plivora.metainfo.xml" ||
    fail "the metainfo's release is not $version"
  zcat "$root/usr/share/doc/plivora/changelog.gz" | head -1 | grep -q "^plivora ($version)" ||
    fail "the changelog's last entry is not $version"
  grep -q "^  \"version\": \"$version\",$" "$PLIVORA_SOURCE_DIR/vcpkg.json" || fail "vcpkg.json's version is not $version"
  # The data folder as the build makes it: every file the host loads, nothing left out.
  diff <(cd "$build/data" && find . -type f | sort) <(cd "$root/usr/lib/plivora/data" && find . -type f | sort) ||
    fail "the package's data/ differs from the build's"
  [ "$(readlink "$root/usr/bin/plivora")" = "../lib/plivora/Plivora" ] || fail "usr/bin/plivora is not a relative link to the host"
  ;;
program)
  [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || { echo "SKIP: no session bus for the credential store (run through scripts/test)"; exit 77; }
  unpack "$program_deb"
  unpack "$service_deb"
  # The program's base URL is the local service's, 127.0.0.1:8765, as with scripts/run: use the service
  # that answers there, or start the unpacked one there.
  if curl -fsS --max-time 2 http://127.0.0.1:8765/app-version.json 2>/dev/null | grep -q latest_version; then
    echo "a local service already answers on 127.0.0.1:8765"
  elif start_service --listen 127.0.0.1:8765; then
    echo "the unpacked service listens at $service_url"
  else
    echo "127.0.0.1:8765 is taken by another program: the program starts without its service"
  fi
  export QT_QPA_PLATFORM=offscreen HOME=$scratch/home XDG_DATA_HOME=$scratch/home/data XDG_CONFIG_HOME=$scratch/home/config
  mkdir -p "$HOME"
  status=0
  LD_PRELOAD=$probe timeout 60 "$scratch/root/usr/bin/plivora" >"$scratch/program.log" 2>&1 || status=$?
  cat "$scratch/program.log"
  [ "$status" -eq 0 ] || fail "the program ended with $status"
  grep -q '^probe: sign-in screen shown$' "$scratch/program.log" || fail "the sign-in screen was not shown"
  grep -q "^probe: mapped $scratch/root/usr/lib/plivora/data/app.so$" "$scratch/program.log" || fail "app.so was not loaded from the package"
  grep -q "^probe: mapped $scratch/root/usr/lib/plivora/data/libplivora_engine.so$" "$scratch/program.log" || fail "the engine was not loaded from the package"
  outside=$(grep '^probe: mapped ' "$scratch/program.log" | grep -v "^probe: mapped $scratch/root/" || true)
  [ -z "$outside" ] || fail "files of the program loaded from outside the package: $outside"
  ;;
unit)
  need systemd-analyze
  unpack "$service_deb"
  root=$scratch/root
  unit=$root/lib/systemd/system/plivora-account-service.service
  [ -f "$unit" ] || fail "the package has no unit"
  grep -qx 'ExecStart=/usr/bin/plivora-account-service --data /var/lib/plivora-account-service $PLIVORA_ACCOUNT_SERVICE_OPTIONS' "$unit" ||
    fail "the unit does not run the packaged service on its state directory"
  grep -qx 'EnvironmentFile=/etc/plivora-account-service/plivora-account-service.conf' "$unit" || fail "the unit does not read the settings file"
  [ -f "$root/etc/plivora-account-service/plivora-account-service.conf" ] || fail "the package has no settings file"
  # The verification runs in the unpacked root, with the system's own targets beside the unit.
  for file in /lib/systemd/system/*.target /lib/systemd/system/*.slice /lib/systemd/system/*.socket; do
    [ -e "$root/lib/systemd/system/${file##*/}" ] || cp -P "$file" "$root/lib/systemd/system/"
  done
  report=$(systemd-analyze verify --man=no --root="$root" plivora-account-service.service 2>&1) || fail "systemd-analyze verify: $report"
  [ -z "$report" ] || fail "systemd-analyze verify: $report"
  # An exposure of 2.0 or less ("OK" on systemd's scale of 10).
  systemd-analyze security --offline=yes --root="$root" --threshold=20 plivora-account-service.service >"$scratch/security.log" 2>&1 ||
    { cat "$scratch/security.log"; fail "the unit's sandbox is too open"; }
  tail -1 "$scratch/security.log"
  ;;
service)
  unpack "$service_deb"
  start_service --listen 127.0.0.1:0 || fail "the unpacked service did not start"
  answer=$(curl -sS --max-time 10 -w ' %{http_code}' "${service_url}healthz") || fail "no answer from ${service_url}healthz"
  echo "$answer"
  grep -q '"ok":true' <<<"$answer" && grep -q '"database":"reachable"' <<<"$answer" && [ "${answer##* }" = 200 ] ||
    fail "/healthz answered $answer"
  ;;
*)
  fail "unknown step $step"
  ;;
esac
