#!/usr/bin/env bash
# Creates a database if it is absent and brings its tables up to
# db/schema.sql (safe to load over an existing database: a database made by
# an older version gains the new tables and columns); with --demo, loads the
# demo catalogue into a database that was just created.
#   scripts/prepare-db.sh PORT NAME [--demo]
set -euo pipefail
cd "$(dirname "$0")/.."
port=${1:?port}
name=${2:?database name}
demo=${3:-}

client=(mariadb --no-defaults --protocol=tcp -h127.0.0.1 -P"$port" -uroot)
exists=$("${client[@]}" -N -e "SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME='$name'")
if [ "$exists" = "0" ]; then
  "${client[@]}" -e "CREATE DATABASE \`$name\` CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci"
fi
"${client[@]}" "$name" <db/schema.sql
if [ "$exists" = "0" ] && [ "$demo" = "--demo" ] && [ -f db/demo.sql ]; then
  "${client[@]}" "$name" <db/demo.sql
fi
