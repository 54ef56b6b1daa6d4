#!/usr/bin/env bash
# The licence lines at the top of every source file (REUSE style):
#   // SPDX-License-Identifier: GPL-3.0-or-later
#   // SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>
# with the comment mark of each kind of file, after a "#!" line, and CC0-1.0
# for the AppStream metainfo. Files it does not cover (texts, pictures, test
# data) are covered by packaging/copyright.
#   scripts/spdx-headers.sh           adds the lines where they are missing
#   scripts/spdx-headers.sh --check   names every source file without them; fails then
set -euo pipefail
cd "$(dirname "$0")/.."
check=${1:-}
holder="2026 Quillant <metronom@quillant.hu>"

# The comment mark of a file, or nothing for a file that carries no lines.
mark() {
  case $1 in
  *.cpp | *.h) echo '//' ;;
  CMakeLists.txt | */CMakeLists.txt | *.cmake | *.sh | .ci/* | run.sh | test.sh | \
    .clang-format | .clang-tidy | .gitignore | *.supp | *.desktop | *.py) echo '#' ;;
  *.1) echo '.\"' ;;
  *.svg | *.xml.in) echo '<!--' ;;
  esac
}

licence() {
  case $1 in
  *.metainfo.xml.in) echo CC0-1.0 ;;
  *) echo GPL-3.0-or-later ;;
  esac
}

has_lines() {
  head -n 6 "$1" | grep -q 'SPDX-License-Identifier: ' &&
    head -n 6 "$1" | grep -q 'SPDX-FileCopyrightText: '
}

add_lines() {
  local file=$1 m=$2 lines first
  if [ "$m" = '<!--' ]; then
    lines="<!-- SPDX-License-Identifier: $(licence "$file") -->
<!-- SPDX-FileCopyrightText: $holder -->"
  else
    lines="$m SPDX-License-Identifier: $(licence "$file")
$m SPDX-FileCopyrightText: $holder"
  fi
  first=$(head -n 1 "$file")
  {
    # A "#!" line or an XML declaration must stay first.
    if [[ $first == '#!'* || $first == '<?xml'* ]]; then
      printf '%s\n%s\n' "$first" "$lines"
      tail -n +2 "$file"
    else
      printf '%s\n' "$lines"
      # C++ files: a blank line between the licence and the file's own comment.
      [ "$m" = '//' ] && echo
      cat "$file"
    fi
  } >"$file.spdx"
  chmod --reference="$file" "$file.spdx"
  mv "$file.spdx" "$file"
}

missing=()
while IFS= read -r file; do
  m=$(mark "$file")
  [ -n "$m" ] || continue
  has_lines "$file" && continue
  if [ "$check" = --check ]; then
    missing+=("$file")
  else
    add_lines "$file" "$m"
  fi
done < <(git ls-files)

if [ ${#missing[@]} -gt 0 ]; then
  echo "Source files without SPDX licence lines at the top:" >&2
  printf '  %s\n' "${missing[@]}" >&2
  echo "Add them with: scripts/spdx-headers.sh" >&2
  exit 1
fi
