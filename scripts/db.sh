#!/usr/bin/env bash
# The project's private MariaDB: a data folder under .data/, its own port and
# socket, no systemd.
#   scripts/db.sh start NAME PORT   start (creating the data folder if new)
#   scripts/db.sh stop NAME         stop it
# NAME separates instances (the run command uses "dev", the tests "test").
set -euo pipefail
cd "$(dirname "$0")/.."

cmd=${1:?usage: db.sh start NAME PORT | stop NAME}
name=${2:?name}
dir="$PWD/.data/mariadb-$name"
sock="$dir/mysqld.sock"
pidfile="$dir/mysqld.pid"

running() { [ -f "$pidfile" ] && kill -0 "$(cat "$pidfile")" 2>/dev/null; }

case "$cmd" in
start)
  port=${3:?port}
  if running; then
    exit 0
  fi
  if [ ! -d "$dir/data/mysql" ]; then
    mkdir -p "$dir"
    mariadb-install-db --no-defaults --datadir="$dir/data" --user="$(id -un)" \
      --auth-root-authentication-method=normal >"$dir/install.log" 2>&1 ||
      { cat "$dir/install.log" >&2; exit 1; }
  fi
  mariadbd --no-defaults --datadir="$dir/data" --socket="$sock" --pid-file="$pidfile" \
    --port="$port" --bind-address=127.0.0.1 --user="$(id -un)" --skip-log-bin \
    --character-set-server=utf8mb4 --collation-server=utf8mb4_unicode_ci \
    --max-connections=500 --innodb-buffer-pool-size=256M --innodb-flush-log-at-trx-commit=2 \
    --log-error="$dir/error.log" >/dev/null 2>&1 &
  for _ in $(seq 1 100); do
    if mariadb-admin --no-defaults --protocol=tcp -h127.0.0.1 -P"$port" -uroot ping >/dev/null 2>&1; then
      exit 0
    fi
    sleep 0.2
  done
  echo "private MariaDB did not start; see $dir/error.log" >&2
  tail -n 20 "$dir/error.log" >&2 || true
  exit 1
  ;;
stop)
  if running; then
    pid=$(cat "$pidfile")
    kill "$pid"
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || exit 0; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  fi
  ;;
*)
  echo "usage: db.sh start NAME PORT | stop NAME" >&2
  exit 2
  ;;
esac
