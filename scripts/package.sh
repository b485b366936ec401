#!/usr/bin/env bash
# Builds the Debian package of everything `cmake --install` installs (kovra, kovrarecovery, picora, the
# desktop file, icon, help, manual pages and completions) into ./dist/. Depends are computed by
# dpkg-shlibdeps.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="${1:-$here/dist}"
bash "$here/scripts/install-deps.sh"
bash "$here/scripts/build.sh" >/dev/null
mkdir -p "$out"
(cd "$here/build" && cpack -G DEB -B "$out" >/dev/null)
rm -rf "$out/_CPack_Packages"
ls "$out"/*.deb
