#!/usr/bin/env bash
# Builds everything, starts the private MariaDB, prepares the "lorvane"
# database (schema, and demo data when it is new) and runs the server on
# port 8080 in the foreground.
set -euo pipefail
cd "$(dirname "$0")/.."

DB_PORT=${LORVANE_DEV_DB_PORT:-3390}

scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target lorvane-server lorvane-reset-code lorvane-admin

scripts/db.sh start dev "$DB_PORT"
scripts/prepare-db.sh "$DB_PORT" lorvane --demo

# A first run gets a .env pointing at the private database, with a random
# token secret of its own; an existing .env is left as it is.
if [ ! -f .env ]; then
  secret=$(head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n')
  {
    echo "PORT=8080"
    echo "DATABASE_URL=root@tcp(127.0.0.1:$DB_PORT)/lorvane?parseTime=true&loc=Local&charset=utf8mb4&collation=utf8mb4_unicode_ci"
    echo "JWT_SECRET=$secret"
  } >.env
  chmod 600 .env
fi

# The demo data's images, so that its tools, courses and projects show them.
scripts/demo-uploads.sh uploads
exec build/release/lorvane-server
