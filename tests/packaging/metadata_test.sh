#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>
# Checks the files that present Orvanto to the desktop and to software centres
# with the tools their readers use: the desktop entry, the AppStream metainfo
# and the manual page.
#   metadata_test.sh <orvanto.desktop> <metainfo.xml> <orvanto.1>
set -euo pipefail

desktop=$1
metainfo=$2
manpage=$3

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

desktop-file-validate "$desktop" || fail "desktop-file-validate rejects $desktop"
grep -qx 'Categories=.*Audio;.*Music;.*' "$desktop" || fail "the desktop entry is not in Audio and Music"
grep -q '^Keywords=' "$desktop" || fail "the desktop entry has no Keywords"

appstreamcli validate --no-net --strict "$metainfo" || fail "appstreamcli rejects $metainfo"

# groff writes a warning for every macro or escape it cannot render.
warnings=$(groff -man -ww -z -Tutf8 "$manpage" 2>&1) || fail "groff cannot format $manpage"
[ -z "$warnings" ] || fail "the manual page has formatting problems: $warnings"
echo "desktop entry, metainfo and manual page are valid"
