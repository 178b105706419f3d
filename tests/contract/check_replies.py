#!/usr/bin/env python3
"""Checks the replies the integration tests recorded against docs/openapi.json.

    check_replies.py DOCUMENT FOLDER

FOLDER holds the *.jsonl files the test client writes when
LORVANE_CONTRACT_REPLIES names it (tests/support/http_client.hpp): one line
per request with its method, target and the reply's status, headers and body.
Each reply is matched to its path and method the way the router matches
(fixed segments before parameters; the static prefix takes the rest of the
path), and must have a documented status whose content type, body (JSON
Schema, draft 2020-12, the document's $refs resolved) and required headers it
meets. Requests that match no route must have the router's own answers: the
plain 404, a trailing-slash redirect, or the CORS preflight. Exits 1 on any
mismatch; lists the routes and statuses no reply reached.
"""
import collections
import glob
import json
import os
import re
import sys
import urllib.parse

from jsonschema import Draft202012Validator

METHODS = ("get", "put", "post", "delete", "head", "patch", "options")


class Document:
    def __init__(self, path):
        with open(path, encoding="utf-8") as f:
            self.doc = json.load(f)
        self.components = self.doc.get("components", {})
        # Routes as segment lists; "{name}" is one segment, a last
        # "{filepath}" (the static prefix) the rest of the path.
        self.routes = []
        for template, item in self.doc["paths"].items():
            segments = template.split("/")[1:]
            self.routes.append((template, segments, item))
        self.validators = {}

    def resolve(self, node):
        while isinstance(node, dict) and "$ref" in node and node["$ref"].startswith("#/components/"):
            _, _, kind, name = node["$ref"].split("/", 3)
            node = self.components[kind][name]
        return node

    def validator(self, schema):
        key = json.dumps(schema, sort_keys=True)
        if key not in self.validators:
            # The schema under the document's own components, so that its
            # "#/components/schemas/..." references resolve in place.
            root = {"$schema": "https://json-schema.org/draft/2020-12/schema",
                    "components": {"schemas": self.components.get("schemas", {})},
                    "$defs": {"target": schema}, "$ref": "#/$defs/target"}
            self.validators[key] = Draft202012Validator(root)
        return self.validators[key]

    def match(self, method, path):
        """The (template, operation) the router would run, or None."""
        parts = path.split("/")[1:]
        best = None
        for template, segments, item in self.routes:
            if method not in item:
                continue
            rank = self._rank(segments, parts)
            if rank is not None and (best is None or rank < best[0]):
                best = (rank, template, item[method])
        return None if best is None else (best[1], best[2])

    @staticmethod
    def _rank(segments, parts):
        # Fixed segments rank before parameters, position by position, as the
        # router tries them; None when the path does not fit.
        rank = []
        for i, seg in enumerate(segments):
            if seg == "{filepath}" and i == len(segments) - 1:
                rest = "/".join(parts[i:])
                return rank + [2] if i < len(parts) and rest else None
            if i >= len(parts):
                return None
            if seg.startswith("{") and seg.endswith("}"):
                if not parts[i]:
                    return None
                rank.append(1)
            elif seg == parts[i]:
                rank.append(0)
            else:
                return None
        return rank if len(parts) == len(segments) else None


def media_type(value):
    return value.split(";")[0].strip().lower()


def content_fits(declared, actual):
    if actual is None:
        return False
    for key in declared:
        if ";" in key:
            if key.replace(" ", "").lower() == actual.replace(" ", "").lower():
                return key
            continue
        base, actual_base = key.lower(), media_type(actual)
        if base == actual_base or base == "*/*" or (base.endswith("/*") and actual_base.startswith(base[:-1])):
            return key
    return None


def header(reply, name):
    for key, value in reply.get("headers", []):
        if key.lower() == name.lower():
            return value
    return None


def check(doc, reply):
    """Problems of one reply (a list of texts) and the (template, method) it served."""
    method = reply["method"].lower()
    target = reply["target"]
    raw_path = urllib.parse.urlsplit(target).path if "://" in target else target.split("?")[0]
    path = urllib.parse.unquote(raw_path)
    status = reply["status"]
    body = reply.get("body")
    if method == "options":
        return ([] if status == 204 and not body else [f"preflight answered {status}"]), None
    matched = doc.match(method, path) if path.startswith("/") else None
    if matched is None:
        if status == 404 and body == "404 page not found":
            return [], None
        if status in (301, 307) and path != "/":
            toggled = path[:-1] if path.endswith("/") else path + "/"
            if doc.match(method, toggled) and status == (301 if method == "get" else 307) and header(reply, "Location"):
                return [], None
        return [f"no route, and not the router's own answer (status {status})"], None
    template, operation = matched
    where = (template, method)
    responses = operation.get("responses", {})
    response = responses.get(str(status)) or responses.get("default")
    if response is None:
        return [f"status {status} is not documented for {method.upper()} {template}"], where
    response = doc.resolve(response)
    problems = []
    for name, documented in response.get("headers", {}).items():
        documented = doc.resolve(documented)
        value = header(reply, name)
        if value is None:
            if documented.get("required"):
                problems.append(f"header {name} missing")
            continue
        schema = documented.get("schema", {})
        if schema.get("type") == "integer" and not re.fullmatch(r"-?\d+", value):
            problems.append(f"header {name}: {value!r} is not an integer")
        elif "pattern" in schema and not re.search(schema["pattern"], value):
            problems.append(f"header {name}: {value!r} does not match {schema['pattern']}")
    content = response.get("content")
    if method == "head":
        return problems, where
    if not content:
        if body or reply.get("bodyLength"):
            problems.append(f"status {status} is documented without a body, but one came")
        return problems, where
    actual = header(reply, "Content-Type")
    key = content_fits(content, actual)
    if key is None:
        problems.append(f"content type {actual!r} is not one of {sorted(content)}")
        return problems, where
    schema = content[key].get("schema")
    if schema is None or body is None:
        return problems, where
    if media_type(key) == "application/json":
        try:
            value = json.loads(body)
        except ValueError:
            return problems + ["body is not JSON"], where
    elif media_type(key).startswith("text/") and "const" in doc.resolve(schema):
        value = body
    else:
        return problems, where
    for error in sorted(doc.validator(schema).iter_errors(value), key=lambda e: list(e.absolute_path))[:3]:
        at = "/".join(str(p) for p in error.absolute_path) or "(body)"
        problems.append(f"body at {at}: {error.message[:300]}")
    return problems, where


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    doc = Document(argv[1])
    files = sorted(glob.glob(os.path.join(argv[2], "*.jsonl")))
    replies = []
    for name in files:
        with open(name, encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                try:
                    replies.append((os.path.basename(name), json.loads(line)))
                except ValueError:
                    pass  # a line cut short by a process that was killed
    if not replies:
        print(f"check_replies: no recorded replies in {argv[2]}", file=sys.stderr)
        return 1
    failures = collections.OrderedDict()
    seen = collections.Counter()
    for source, reply in replies:
        problems, where = check(doc, reply)
        if where:
            seen[where + (str(reply["status"]),)] += 0 if problems else 1
        for problem in problems:
            key = (reply["method"], reply["target"].split("?")[0], reply["status"], problem)
            failures.setdefault(key, source)
    print(f"check_replies: {len(replies)} replies from {len(files)} test processes")
    documented = [(t, m, s) for t, item in doc.doc["paths"].items() for m in item if m in METHODS
                  for s in item[m].get("responses", {})]
    routes = sorted({(t, m) for t, m, _ in documented})
    uncovered = [(t, m) for t, m in routes if not any(seen[(t, m, s)] for s in ("200", "204"))]
    print(f"routes with a validated success reply: {len(routes) - len(uncovered)} of {len(routes)}")
    for t, m in uncovered:
        print(f"  no validated success: {m.upper()} {t}")
    unreached = [(t, m, s) for t, m, s in documented if not seen[(t, m, s)] and (t, m) not in uncovered]
    print(f"documented statuses no reply reached: {len(unreached)}")
    for t, m, s in unreached:
        print(f"  {s} {m.upper()} {t}")
    if failures:
        print(f"\n{len(failures)} replies do not match the document:", file=sys.stderr)
        for (method, path, status, problem), source in list(failures.items())[:80]:
            print(f"  {method} {path} -> {status}: {problem} [{source}]", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
