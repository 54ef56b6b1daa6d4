#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>
# Builds the Debian package from a finished build, checks its control fields
# and its file list, unpacks it into a temporary root and runs the program from
# there on a private Xvfb with the smoke test of the built program.
#   package_test.sh <build-dir> <version> <expected-contents> <smoke_test.sh> <x11_probe>
set -euo pipefail

build=$1
version=$2
expected=$3
smoke_test=$4
probe=$5

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack could not build the package"; }
deb="$work/out/orvanto_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no package named $(basename "$deb"): $(ls "$work/out")"
echo "built $(basename "$deb")"

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = orvanto ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)'"
[ "$(field Section)" = sound ] || fail "Section is '$(field Section)'"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
# Depends holds the libraries dpkg-shlibdeps found as well as the hand-written ones.
depends=$(field Depends)
# The sound servers' libraries come from the modules, libcanberra by hand.
for package in 'timgm6mb-soundfont | sf2-soundfont-gm' fonts-wine xdg-utils libcanberra0 \
    libqt6widgets6 libfluidsynth3 libpipewire-0.3-0 libpulse0 libasound2; do
    [[ ", $depends," == *", $package"[\ ,]* ]] || fail "Depends lacks $package: $depends"
done
[ "$(field Recommends)" = fonts-dejavu-core ] || fail "Recommends is '$(field Recommends)'"
# Icon cache, desktop database and manual index are refreshed by dpkg triggers.
scripts=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||' | grep -vx -e '' -e control -e md5sums || true)
[ -z "$scripts" ] || fail "unexpected maintainer scripts: $scripts"

# Files and links, without the folders, in "path" or "path -> target" form.
dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +\./, ""); print }' |
    sort >"$work/contents"
sort "$expected" >"$work/expected"
diff -u "$work/expected" "$work/contents" >&2 || fail "the package's files differ from the install layout (- expected, + packaged)"
echo "contents match the install layout"

# Debian's policy checker: no error and no warning. Its informational tags are
# printed; README.md gives the reason for each that remains.
if ! lintian --fail-on error,warning --info --display-info "$deb" >"$work/lintian.log" 2>&1; then
    cat "$work/lintian.log" >&2
    fail "lintian finds errors or warnings in the package"
fi
grep -v 'running with root privileges' "$work/lintian.log" || true
echo "lintian: no errors, no warnings"

# The licences travel with the package, in Debian's machine-readable form.
copyright=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/orvanto/copyright)
for licence in GPL-3.0-or-later CC0-1.0; do
    grep -qx "License: $licence" <<<"$copyright" || fail "the copyright file lacks the $licence licence"
done

dpkg -x "$deb" "$work/root"
desktop-file-validate "$work/root/usr/share/applications/orvanto.desktop" ||
    fail "the installed desktop entry is not valid"
# Across the tree: the metainfo's launchable names the installed desktop entry.
appstreamcli validate-tree --no-net --strict "$work/root" || fail "appstreamcli rejects the installed tree"

# The program reads language.lng from its own folder; the smoke test finds its
# window only when it did: a missing file stops start-up at a modal error report.
"$smoke_test" "$work/root/usr/bin/orvanto" "$probe"
