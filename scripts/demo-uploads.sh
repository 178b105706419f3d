#!/usr/bin/env bash
# Puts the demo catalogue's images (db/demo-images) where the server serves
# them: <uploads>/images/demo, <uploads> being ./uploads unless given. Files
# already there are kept.
#   scripts/demo-uploads.sh [UPLOADS_DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dest="${1:-uploads}/images/demo"
mkdir -p "$dest"
for image in "$root"/db/demo-images/*.png; do
  [ -e "$dest/${image##*/}" ] || cp "$image" "$dest/"
done
