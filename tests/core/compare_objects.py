"""Compares the objects in `qpdf --json` of a file with those on the standard input, which are in the same form but
with strings and stream data in hexadecimal. Prints the differences."""

import base64
import json
import subprocess
import sys


def normal(value):
    if isinstance(value, dict):
        # Whether the random bytes of ID count as text differs from run to run.
        return {key: normal(item) for key, item in value.items() if key != "/ID"}
    if isinstance(value, list):
        return [normal(item) for item in value]
    if isinstance(value, str) and value.startswith("u:"):
        return "b:" + value[2:].encode("ascii").hex()
    return value


command = ["qpdf", "--json=2", "--json-key=qpdf", "--json-stream-data=inline", "--decode-level=none", sys.argv[1]]
theirs = json.loads(subprocess.run(command, check=True, capture_output=True).stdout)["qpdf"][1]
for entry in theirs.values():
    if "stream" in entry:
        entry["stream"]["data"] = base64.b64decode(entry["stream"]["data"]).hex()
theirs, ours = normal(theirs), normal(json.load(sys.stdin))
for entry in ours.values():
    entry.get("stream", {}).get("dict", {}).pop("/Length", None)
for key in sorted(theirs.keys() | ours.keys()):
    if theirs.get(key) != ours.get(key):
        print(key, theirs.get(key), ours.get(key))
