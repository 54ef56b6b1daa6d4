#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>
# Installs the Debian packages named after the first argument that are not
# installed yet. Safe to run again: what is there is skipped.
#   install-packages.sh <what they are for> <package>...
set -euo pipefail
what=$1
shift

missing=()
for p in "$@"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "All $what packages are installed."
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing $what packages: ${missing[*]}" >&2
  echo "Install them as root with:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
