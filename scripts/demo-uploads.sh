#!/usr/bin/env bash
# Puts the demo catalogue's images (db/demo-images) where the server serves
# them: <uploads>/images/demo, <uploads> being ./uploads unless given. Files
# already there are kept.
#   scripts/demo-uploads.sh [UPLOADS_DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
uploads=${1:-uploads}
mkdir -p "$uploads/images/demo"
cp -n "$root"/db/demo-images/*.png "$uploads/images/demo/"
