#!/usr/bin/env python3
"""The cluster test: two instances on three Galera nodes, nginx in front.

Run against a cluster that deploy/up.sh started, with the rate limits off
(deploy/README.md). Each phase prints its figures and fails (exit 1) when a
target is missed:

  conflicts  16 + 16 connections, one per instance, toggle likes, bookmarks
             and comment likes on a few hot rows and register accounts for
             DURATION s: at most 0.1% non-2xx, no request slower than 10 s,
             every counter equal to its rows on every node.
  stale      a like through instance A, then the tool's detail through
             instance B, under background writes, 1,000 times: stale reads
             and the detail's p50 (target 0 stale unless --expect-stale).
  upload     an image stored through A is served by B and by nginx; a
             search answers through nginx, and every node holds the same
             search index rows.
  kill       comments posted through nginx while a node (--kill-node, the
             first, where the instances write) is SIGKILLed and restarted:
             errors seen for at most 5 s, every acknowledged comment stored
             on every node.

  deploy/cluster_test.py [--phases conflicts,stale,upload,kill] [--duration 30]
"""

import argparse
import http.client
import json
import os
import random
import statistics
import subprocess
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
GALERA = os.path.join(ROOT, "deploy", "galera.sh")


def env_int(name, default):
    return int(os.environ.get(name, default))


NGINX = env_int("CLUSTER_HTTP_PORT", 18290)
FIRST = env_int("CLUSTER_SERVER_PORT", 18280)
NODES = [env_int("GALERA_PORT", 3430) + i for i in range(3)]
DB = os.environ.get("CLUSTER_DB", "lorvane")
SLOW = 10.0  # a request slower than this counts as a hang (the read timeout is 30 s)


class Client:
    """One keep-alive HTTP connection to a port on loopback."""

    def __init__(self, port, timeout=40):
        self.port, self.timeout, self.conn = port, timeout, None

    def request(self, method, path, body=None, token=None, headers=None):
        h = dict(headers or {})
        if token:
            h["Authorization"] = "Bearer " + token
        if isinstance(body, (dict, list)):
            body = json.dumps(body)
            h["Content-Type"] = "application/json"
        for attempt in range(2):
            if self.conn is None:
                self.conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=self.timeout)
            try:
                self.conn.request(method, path, body=body, headers=h)
                r = self.conn.getresponse()
                data = r.read()
                if r.getheader("Connection", "").lower() == "close":
                    self.close()
                return r.status, data
            except (ConnectionError, http.client.HTTPException, OSError) as e:
                self.close()
                # A keep-alive connection the peer closed meanwhile: once more
                # on a new one. Anything else is the answer.
                if attempt == 0 and isinstance(e, (http.client.RemoteDisconnected, BrokenPipeError)):
                    continue
                return 0, str(e).encode()
        return 0, b"unreachable"

    def close(self):
        if self.conn is not None:
            self.conn.close()
            self.conn = None


def sql(port, query):
    """Rows of a query on one node, after the node has applied every write
    the cluster committed before it."""
    out = subprocess.run(
        ["mariadb", "--no-defaults", "--protocol=tcp", "-h127.0.0.1", f"-P{port}", "-uroot", "-N", "-B", DB,
         "-e", "SET SESSION wsrep_sync_wait = 15; " + query],
        check=True, capture_output=True, text=True).stdout
    return [line.split("\t") for line in out.splitlines() if line]


def register(port, name):
    c = Client(port)
    status, body = c.request("POST", "/auth/register", {
        "username": name, "email": name + "@cluster.example", "password": "cluster-pw",
        "email_password": "cluster-pw", "certify_password": "cluster-pw"})
    c.close()
    if status != 200:
        raise SystemExit(f"registering {name}: {status} {body[:200]!r}")
    return json.loads(body)["JWT token"]


def users(count, tag):
    stamp = f"{tag}{int(time.time())}{random.randrange(1000)}"
    return [register(NGINX, f"u{stamp}x{i}") for i in range(count)]


def percent(part, whole):
    return 100.0 * part / whole if whole else 0.0


failures = []


def check(ok, what):
    print(("  ok    " if ok else "  FAIL  ") + what)
    if not ok:
        failures.append(what)


# ---- conflicts ----

def counters_match(port):
    """Mismatches between stored counters and rows on one node."""
    bad = sql(port, """
        SELECT 'tool', t.resource_id, t.loves, COUNT(l.user_id) FROM tools t
          LEFT JOIN likes l ON l.resource_type = 'tool' AND l.resource_id = t.resource_id
          GROUP BY t.resource_id HAVING t.loves <> COUNT(l.user_id)
        UNION ALL
        SELECT 'comment', c.comment_id, c.love_count, COUNT(cl.user_id) FROM comments c
          LEFT JOIN comment_likes cl ON cl.comment_id = c.comment_id
          GROUP BY c.comment_id HAVING c.love_count <> COUNT(cl.user_id)""")
    bookmarks = sql(port, """
        SELECT t.resource_id, t.collections, COUNT(b.user_id) FROM tools t
          LEFT JOIN collections b ON b.resource_type = 'tool' AND b.resource_id = t.resource_id
          GROUP BY t.resource_id""")
    return bad, bookmarks


def conflicts(duration, per_instance):
    print(f"== conflicts: {per_instance} + {per_instance} connections, {duration} s, hot rows")
    tokens = users(24, "c")
    tools = ["1", "2", "3"]
    comments = [r[0] for r in sql(NODES[0], "SELECT comment_id FROM comments WHERE resource_type = 'tool' "
                                            "AND resource_id IN (1, 2) AND parent_id IS NULL")]
    # Counters start equal to rows (the demo data's are made up), so that
    # the check below sees this run alone.
    sql(NODES[0], """
        UPDATE tools t SET
          loves = (SELECT COUNT(*) FROM likes l WHERE l.resource_type = 'tool' AND l.resource_id = t.resource_id),
          collections = (SELECT COUNT(*) FROM collections b
                         WHERE b.resource_type = 'tool' AND b.resource_id = t.resource_id);
        UPDATE comments c SET love_count = (SELECT COUNT(*) FROM comment_likes cl WHERE cl.comment_id = c.comment_id)""")
    stats = {}  # (instance, op) -> [count, non2xx]
    errors = {}
    slowest = [0.0, ""]
    hangs = [0]
    lock = threading.Lock()
    stop = time.monotonic() + duration
    serial = [0]

    def worker(instance, port):
        c = Client(port)
        while time.monotonic() < stop:
            r = random.random()
            token = random.choice(tokens)
            if r < 0.3:
                op, method, path = "like", random.choice(["POST", "DELETE"]), f"/tools/{random.choice(tools)}/like"
            elif r < 0.6:
                op, method, path = "bookmark", random.choice(["POST", "DELETE"]), \
                    f"/tools/{random.choice(tools)}/collections"
            elif r < 0.98:
                op, method, path = "comment like", "POST", \
                    f"/tools/1/comments/{random.choice(comments)}/like"
            else:
                op, method, path = "register", "POST", "/auth/register"
            body = None
            if op == "register":
                with lock:
                    serial[0] += 1
                    name = f"r{int(time.time())}i{instance}n{serial[0]}"
                token = None
                body = {"username": name, "email": name + "@cluster.example", "password": "cluster-pw",
                        "email_password": "cluster-pw", "certify_password": "cluster-pw"}
            t0 = time.monotonic()
            status, data = c.request(method, path, body, token)
            took = time.monotonic() - t0
            with lock:
                s = stats.setdefault((instance, op), [0, 0])
                s[0] += 1
                if took > slowest[0]:
                    slowest[0], slowest[1] = took, op
                if took > SLOW:
                    hangs[0] += 1
                if not 200 <= status < 300:
                    s[1] += 1
                    key = (status, data[:120])
                    errors[key] = errors.get(key, 0) + 1
        c.close()

    threads = [threading.Thread(target=worker, args=(i, FIRST + i)) for i in (0, 1) for _ in range(per_instance)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    total = sum(s[0] for s in stats.values())
    bad = sum(s[1] for s in stats.values())
    for (instance, op), (n, e) in sorted(stats.items()):
        print(f"  instance {'AB'[instance]} {op:13} {n:6} requests, {e} non-2xx ({percent(e, n):.2f}%)")
    for (status, text), n in sorted(errors.items(), key=lambda kv: -kv[1])[:5]:
        print(f"  {n} x {status} {text!r}")
    print(f"  {total} requests, {total / duration:.0f}/s, non-2xx {bad} ({percent(bad, total):.3f}%), "
          f"slowest {slowest[0]:.2f} s ({slowest[1]}), over {SLOW:.0f} s: {hangs[0]}")
    check(percent(bad, total) <= 0.1, f"non-2xx {percent(bad, total):.3f}% <= 0.1%")
    check(hangs[0] == 0, f"no request over {SLOW:.0f} s (slowest {slowest[0]:.2f} s)")
    for port in NODES:
        mismatched, bookmarks = counters_match(port)
        check(not mismatched, f"node {port}: like and comment-like counters equal their rows {mismatched[:3]}")
        drift = [b for b in bookmarks if b[1] != b[2]]
        check(not drift, f"node {port}: bookmark counters equal their rows {drift[:3]}")


# ---- stale reads ----

def stale(pairs, expect_stale):
    print(f"== stale reads: like through A, detail through B, {pairs} times, background writes")
    tokens = users(8, "s")
    background_stop = threading.Event()

    def background(port):
        c = Client(port)
        while not background_stop.is_set():
            c.request(random.choice(["POST", "DELETE"]), f"/tools/{random.choice(['2', '3'])}/collections",
                      token=random.choice(tokens))
        c.close()

    bg = [threading.Thread(target=background, args=(FIRST + i % 2,)) for i in range(4)]
    for t in bg:
        t.start()
    a, b = Client(FIRST), Client(FIRST + 1)
    stale_reads, read_times, failed = 0, [], 0
    token = tokens[0]
    for i in range(pairs):
        liked = i % 2 == 0
        status, _ = a.request("POST" if liked else "DELETE", "/tools/4/like", token=token)
        t0 = time.monotonic()
        status2, data = b.request("GET", "/tools/4", token=token)
        read_times.append(time.monotonic() - t0)
        if status != 200 or status2 != 200:
            failed += 1
            continue
        if json.loads(data)["data"]["isliked"] != liked:
            stale_reads += 1
    background_stop.set()
    for t in bg:
        t.join()
    p50 = statistics.median(read_times) * 1000
    print(f"  {stale_reads} of {pairs} reads stale, {failed} failed, detail p50 {p50:.1f} ms")
    check(failed == 0, "every like and read answered 200")
    if not expect_stale:
        check(stale_reads == 0, "no stale read")


# ---- upload and search ----

PNG = bytes.fromhex("89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c4890000000d49444154"
                    "789c6360000002000154a24f5d0000000049454e44ae426082")


def upload():
    print("== upload through A, served by B and nginx; search through nginx")
    token = users(1, "p")[0]
    boundary = "clusterboundary"
    body = (f"--{boundary}\r\nContent-Disposition: form-data; name=\"image\"; filename=\"dot.png\"\r\n"
            f"Content-Type: image/png\r\n\r\n").encode() + PNG + f"\r\n--{boundary}--\r\n".encode()
    status, data = Client(FIRST).request("POST", "/api/upload/image", body, token,
                                         {"Content-Type": f"multipart/form-data; boundary={boundary}"})
    check(status == 200, f"upload through A answered {status}")
    if status != 200:
        return
    url = json.loads(data)["url"]
    for name, port in (("B", FIRST + 1), ("nginx", NGINX)):
        status, served = Client(port).request("GET", url)
        check(status == 200 and served == PNG, f"{url} through {name}: {status}, same bytes: {served == PNG}")
    status, data = Client(NGINX).request("GET", "/tools/search?keyword=Git")
    names = [t.get("resourceName") for t in json.loads(data).get("data") or []] if status == 200 else []
    check(status == 200 and "Git" in names, f"search for Git through nginx: {status}, found {names}")
    # The search index is InnoDB rows written by triggers on the writing node
    # only; every node must hold the same rows through replication.
    for table in ("tool_search_grams", "course_search_grams", "project_search_grams"):
        counts = [sql(port, f"SELECT COUNT(*) FROM {table}")[0][0] for port in NODES]
        check(counts[0] != "0" and len(set(counts)) == 1, f"{table} rows on every node: {counts}")


# ---- node kill ----

def kill(node, duration, writers):
    print(f"== node {node} killed under load: {writers} comment writers through nginx, {duration} s")
    tokens = users(8, "k")
    marker = f"kill-{int(time.time())}-"
    events = []  # (sent at, status, content, seconds taken)
    texts = {}
    lock = threading.Lock()
    start = time.monotonic()
    stop = start + duration
    serial = [0]

    def writer():
        c = Client(NGINX)
        while time.monotonic() < stop:
            with lock:
                serial[0] += 1
                content = f"{marker}{serial[0]}"
            t0 = time.monotonic()
            status, data = c.request("POST", "/tools/1/comments", {"content": content}, random.choice(tokens))
            with lock:
                events.append((t0 - start, status, content, time.monotonic() - t0))
                if status != 200:
                    texts[(status, data[:100])] = texts.get((status, data[:100]), 0) + 1
        c.close()

    threads = [threading.Thread(target=writer) for _ in range(writers)]
    for t in threads:
        t.start()
    time.sleep(duration * 0.25)
    killed_at = time.monotonic() - start
    subprocess.run([GALERA, "kill-node", str(node)], check=True)
    print(f"  node {node} SIGKILLed at {killed_at:.1f} s")
    time.sleep(duration * 0.15)
    restart_at = time.monotonic() - start
    subprocess.run([GALERA, "start-node", str(node)], check=True, stdout=subprocess.DEVNULL)
    print(f"  node {node} restarted at {restart_at:.1f} s, Synced at {time.monotonic() - start:.1f} s")
    for t in threads:
        t.join()
    acked = {c for _, s, c, _ in events if s == 200}
    errors = sorted(t for t, s, _, _ in events if s != 200)
    took, sent = max((d, t) for t, _, _, d in events)
    print(f"  longest request {took:.2f} s, sent at {sent:.1f} s")
    window = errors[-1] - errors[0] if errors else 0.0
    print(f"  {len(events)} comments sent, {len(acked)} acknowledged, {len(errors)} errors"
          + (f" from {errors[0]:.1f} s to {errors[-1]:.1f} s ({window:.1f} s)" if errors else ""))
    for (status, text), n in sorted(texts.items(), key=lambda kv: -kv[1])[:5]:
        print(f"  {n} x {status} {text!r}")
    check(window <= 5.0, f"errors seen for {window:.1f} s <= 5 s")
    for port in NODES:
        stored = {r[0] for r in sql(port, f"SELECT content FROM comments WHERE content LIKE '{marker}%'")}
        lost = acked - stored
        print(f"  node {port}: {len(stored)} rows")
        check(not lost, f"node {port}: every acknowledged comment stored ({len(lost)} missing)")


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--phases", default="conflicts,stale,upload,kill")
    p.add_argument("--duration", type=int, default=30)
    p.add_argument("--connections", type=int, default=16, help="per instance, conflicts phase")
    p.add_argument("--pairs", type=int, default=1000)
    p.add_argument("--expect-stale", action="store_true", help="report stale reads without failing")
    p.add_argument("--kill-node", type=int, default=1)
    args = p.parse_args()
    for phase in args.phases.split(","):
        if phase == "conflicts":
            conflicts(args.duration, args.connections)
        elif phase == "stale":
            stale(args.pairs, args.expect_stale)
        elif phase == "upload":
            upload()
        elif phase == "kill":
            kill(args.kill_node, args.duration, 16)
        else:
            raise SystemExit(f"unknown phase {phase}")
    print("FAILED: " + "; ".join(failures) if failures else "all targets met")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
