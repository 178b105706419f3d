#!/usr/bin/env python3
"""The two loopback tools of bench/run.sh's "downloads" suite.

  downloads.py origin PORT_FILE
      A host that accepts connections and never answers. Listens on
      127.0.0.1 at a free port, writes the port to PORT_FILE, and holds every
      connection until it is stopped; prints how many it took and how many
      the other side closed when it gets SIGTERM.

  downloads.py flood PORT ORIGIN_URL SECRET COUNT WAIT SENT_FILE
      Sends COUNT POST /api/upload/process at once to 127.0.0.1:PORT, each
      from its own account (a token signed with SECRET) and naming its own
      address under ORIGIN_URL, creates SENT_FILE once every request is
      written, waits at most WAIT seconds for the answers and prints one line:
      how many were answered, how many kept their address, and how long the
      answers took from the start of the sending.
"""

import asyncio
import base64
import hashlib
import hmac
import json
import resource
import signal
import socket
import sys
import time


def raise_fd_limit():
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))


def origin(port_file):
    raise_fd_limit()
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(4096)
    with open(port_file, "w") as f:
        f.write(str(listener.getsockname()[1]))
    held = []
    stop = []
    signal.signal(signal.SIGTERM, lambda *_: stop.append(1))
    listener.settimeout(0.2)
    while not stop:
        try:
            conn, _ = listener.accept()
        except (socket.timeout, InterruptedError):
            continue
        conn.setblocking(False)
        held.append(conn)
    closed = 0
    for conn in held:
        try:
            while conn.recv(65536):
                pass
            closed += 1  # end of stream: the downloader gave up
        except BlockingIOError:
            pass  # still open
        except OSError:
            closed += 1
    print(f"accepted={len(held)} closed_by_client={closed}")


def b64url(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode()


def token(secret, user):
    now = int(time.time())
    head = b64url(json.dumps({"alg": "HS256", "typ": "JWT"}).encode())
    claims = {"user_id": user, "username": f"flood{user}", "role": "user", "exp": now + 3600, "iat": now}
    body = b64url(json.dumps(claims).encode())
    signature = hmac.new(secret.encode(), f"{head}.{body}".encode(), hashlib.sha256).digest()
    return f"{head}.{body}.{b64url(signature)}"


async def one(port, url, auth, started, sent, results):
    try:
        reader, writer = await asyncio.open_connection("127.0.0.1", port)
    except OSError:
        results.append(("connect-error", 0.0))
        return
    body = json.dumps({"url": url})
    writer.write(
        (
            "POST /api/upload/process HTTP/1.1\r\nHost: bench\r\nContent-Type: application/json\r\n"
            f"Authorization: Bearer {auth}\r\nContent-Length: {len(body)}\r\nConnection: close\r\n\r\n{body}"
        ).encode()
    )
    try:
        await writer.drain()
        sent()
        reply = await reader.read()  # the server closes after its answer
    except OSError:
        reply = b""
    took = time.monotonic() - started
    writer.close()
    if not reply.startswith(b"HTTP/1.1 200"):
        results.append(("error", took))
    elif json.loads(reply.split(b"\r\n\r\n", 1)[1]).get("url") == url:
        results.append(("kept", took))
    else:
        results.append(("stored", took))


async def flood(port, origin_url, secret, count, wait, sent_file):
    raise_fd_limit()
    results = []
    auths = [token(secret, user) for user in range(1, count + 1)]
    written = [0]

    def sent():
        written[0] += 1
        if written[0] == count:
            open(sent_file, "w").close()

    started = time.monotonic()
    tasks = [
        asyncio.ensure_future(one(port, f"{origin_url}/{user}.png", auths[user - 1], started, sent, results))
        for user in range(1, count + 1)
    ]
    await asyncio.wait(tasks, timeout=wait)
    for task in tasks:
        task.cancel()
    times = sorted(t for _, t in results)
    kinds = [k for k, _ in results]

    def at(q):
        return 1000 * times[min(len(times) - 1, int(q * len(times)))] if times else 0.0

    print(
        f"sent={count} answered={len(results)} kept={kinds.count('kept')} stored={kinds.count('stored')} "
        f"errors={kinds.count('error') + kinds.count('connect-error')} unanswered={count - len(results)} "
        f"p50_ms={at(0.5):.0f} p99_ms={at(0.99):.0f} max_ms={1000 * times[-1] if times else 0:.0f}"
    )


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "origin":
        origin(sys.argv[2])
    elif len(sys.argv) == 8 and sys.argv[1] == "flood":
        port, origin_url, secret, count, wait, sent_file = sys.argv[2:]
        asyncio.run(flood(int(port), origin_url, secret, int(count), float(wait), sent_file))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
