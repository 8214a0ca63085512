#!/usr/bin/env bash
# Builds the Debian package "scrivio", installs it on this machine and checks the installed files:
# both programs run from /usr/bin, the library is found through its CMake package and its
# pkg-config file, and the example host, built against the installed package alone, shows pages
# served by the installed document server. Needs root (dpkg); CI runs it as root.
#
#   scripts/package.sh            build, install, check, then remove the package again
#   KEEP_INSTALLED=1 scripts/package.sh   leave the package installed
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build/package"
jobs=${JOBS:-6}
work=$(mktemp -d "${TMPDIR:-/tmp}/scrivio-package.XXXXXX")
server=""
installed=0

cleanup() {
    if [ -n "$server" ]; then
        kill "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
    fi
    if [ "$installed" = 1 ] && [ "${KEEP_INSTALLED:-0}" != 1 ]; then
        dpkg -r scrivio >/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "package: FAILED: $*" >&2
    exit 1
}

# Configured with another prefix on purpose: the package installs under /usr whatever the prefix.
echo "== package: build (Release, prefix /usr/local)"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr/local \
    -DSCRIVIO_WERROR=ON -DSCRIVIO_BUILD_TESTS=OFF -DSCRIVIO_BUILD_BENCH=OFF -DSCRIVIO_BUILD_FUZZ=OFF
cmake --build "$build" -j "$jobs"

echo "== package: cpack"
rm -f "$build"/scrivio_*.deb
(cd "$build" && cpack -G DEB)
deb=$(find "$build" -maxdepth 1 -name 'scrivio_*.deb' | head -n 1)
[ -n "$deb" ] || fail "cpack made no .deb"
dpkg-deb --info "$deb"
contents="$work/contents.txt"
dpkg-deb --contents "$deb" >"$contents"
for path in ./usr/bin/scrivio-viewer ./usr/bin/scrivio-docserver \
    "./usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/libscrivio.so.2" \
    ./usr/include/scrivio/ImageView.h ./usr/include/scrivio/Ambient.h ./usr/include/scrivio/scrivio_export.h \
    /ScrivioConfig.cmake /ScrivioConfigVersion.cmake /ScrivioTargets.cmake /pkgconfig/scrivio.pc \
    ./usr/share/man/man1/scrivio-viewer.1.gz ./usr/share/man/man1/scrivio-docserver.1.gz \
    ./usr/share/applications/scrivio-viewer.desktop ./usr/share/doc/scrivio/copyright; do
    grep -qF -- "$path" "$contents" || fail "the package lacks $path"
done
# Only the host's headers are installed.
headers=$(grep -c '/usr/include/scrivio/.*\.h$' "$contents" || true)
[ "$headers" = 3 ] || fail "expected 3 installed headers, found $headers"
# The Designer plugin where Qt's Designer looks for plugins.
plugin=""
if [ -e "$build/plugins/designer/libscrivio_designer.so" ]; then
    plugin="$(qmake6 -query QT_INSTALL_PLUGINS 2>/dev/null || echo "/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/qt6/plugins")/designer/libscrivio_designer.so"
    grep -qF ".$plugin" "$contents" || fail "the package lacks the Designer plugin at $plugin"
fi
# The library is registered with ldconfig when the package is installed or removed.
dpkg-deb --info "$deb" triggers | grep -qx 'activate-noawait ldconfig' || fail "the package runs no ldconfig"

echo "== package: install $deb"
if ! dpkg -i "$deb"; then
    apt-get install -f -y
fi
installed=1
dpkg -s scrivio | grep -q '^Status: install ok installed' || fail "scrivio is not installed"

echo "== package: installed programs"
export QT_QPA_PLATFORM=offscreen
export XDG_CONFIG_HOME="$work/config"
/usr/bin/scrivio-viewer --typelib >"$work/typelib.json"
python3 - "$work/typelib.json" <<'PY' || fail "scrivio-viewer --typelib did not print the interface as JSON"
import json, sys
with open(sys.argv[1], encoding="utf-8") as f:
    data = json.load(f)
assert isinstance(data, dict) and data, "empty type library"
print("scrivio-viewer --typelib: JSON with", ", ".join(sorted(data)))
PY
for program in scrivio-viewer scrivio-docserver; do
    /usr/bin/$program --version | grep -qx "$program $(pkg-config --modversion scrivio 2>/dev/null || echo '[0-9.]*')" \
        || fail "$program --version did not answer with its name and version"
done
/usr/bin/scrivio-docserver --help >"$work/docserver-help.txt"
grep -q '^Usage: scrivio-docserver' "$work/docserver-help.txt" || fail "scrivio-docserver --help printed no usage"
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate /usr/share/applications/scrivio-viewer.desktop
fi
version=$(pkg-config --modversion scrivio) || fail "pkg-config does not know scrivio"
echo "pkg-config: scrivio $version"

echo "== package: example host against the installed package"
host_build="$work/minimal-host"
cmake -S "$here/examples/minimal-host" -B "$host_build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_FLAGS="-Wall -Wextra -Wpedantic -Werror"
cmake --build "$host_build"
# The library must come from /usr, not from a build tree.
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
used=$(ldd "$host_build/minimal-host" | awk '$1 == "libscrivio.so.2" { print $3 }')
[ -n "$used" ] && [ "$(readlink -f "$used")" = "$(readlink -f "/usr/lib/$multiarch/libscrivio.so.2")" ] \
    || fail "minimal-host does not use the installed library (it uses '$used')"
# The same check program built with pkg-config alone.
# shellcheck disable=SC2046
c++ -std=c++20 -fPIC $(pkg-config --cflags scrivio) "$here/examples/minimal-host/install-check.cpp" \
    -o "$work/install-check-pc" $(pkg-config --libs scrivio)
"$host_build/install-check"
"$work/install-check-pc"

echo "== package: the host contract's tests against the installed package"
contract_build="$work/host-contract"
cmake -S "$here/examples/host-contract" -B "$contract_build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_FLAGS="-Wall -Wextra -Wpedantic -Werror"
cmake --build "$contract_build"
contract_args=(--docserver /usr/bin/scrivio-docserver)
[ -n "$plugin" ] && contract_args+=(--designer-plugin "$plugin")
"$contract_build/host-contract" "${contract_args[@]}" || fail "the host contract's tests failed"

echo "== package: example host against the installed document server"
/usr/bin/scrivio-docserver --make-samples "$work/docs" --docs "$work/docs" >"$work/docserver.out" 2>"$work/docserver.err" &
server=$!
for _ in $(seq 600); do
    grep -q '^READY ' "$work/docserver.out" 2>/dev/null && break
    kill -0 "$server" 2>/dev/null || { cat "$work/docserver.err" >&2; fail "scrivio-docserver ended"; }
    sleep 0.1
done
url=$(sed -n 's/^READY //p' "$work/docserver.out" | head -n 1)
[ -n "$url" ] || fail "scrivio-docserver did not report READY"
pages=3
timeout 120 "$host_build/minimal-host" "$url" --doc 4711 --pages "$pages" --print --quit --timeout 60 \
    | tee "$work/host.out" || fail "minimal-host failed"
for page in $(seq "$pages"); do
    grep -qx "PageChanged DocID=4711 Page=$page" "$work/host.out" || fail "minimal-host printed no PageChanged for page $page"
done
grep -q '^PrintJobBegin .*cancelled by the host$' "$work/host.out" || fail "minimal-host did not cancel the print job"
kill "$server"
wait "$server" 2>/dev/null || true
server=""

echo "package: OK ($deb)"
