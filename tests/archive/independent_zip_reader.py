#!/usr/bin/env python3
"""Reads ZIP files as independent readers read them, for the archive tests to compare with.

Takes one file path a line on standard input and answers, for each in turn:

  python mode (the default): Python's zipfile opens the file and reads every entry of infolist()
  in order, each through ZipFile.open() to its end (so the local header, the data and the CRC-32
  are checked). The answer is "ok N" followed by N lines "d|f <name as UTF-8 in hex> <size>
  <SHA-256 of the data>", or "err <exception type>: <message>" on one line.

  unzip mode (argument "unzip"): `unzip -t` tests the file; "ok" when it ends with status 0 or 1
  (1: warnings only, the data was read), otherwise "err <status>: <its first complaint>".
"""

import hashlib
import subprocess
import sys
import zipfile


def one_line(text):
    return " ".join(str(text).split())


def read_with_python(path):
    try:
        lines = []
        with zipfile.ZipFile(path) as archive:
            for info in archive.infolist():
                with archive.open(info) as stream:
                    data = stream.read()
                kind = "d" if info.is_dir() else "f"
                name = info.filename.encode("utf-8", "surrogateescape").hex()
                lines.append(f"{kind} {name} {len(data)} {hashlib.sha256(data).hexdigest()}")
        return [f"ok {len(lines)}"] + lines
    except Exception as error:  # every refusal is an answer, whatever its type
        return [f"err {type(error).__name__}: {one_line(error)}"]


def read_with_unzip(path):
    run = subprocess.run(["unzip", "-t", path], capture_output=True, text=True, errors="replace")
    if run.returncode in (0, 1):
        return ["ok"]
    complaints = [line for line in (run.stderr + run.stdout).splitlines()
                  if any(word in line for word in ("error", "bad", "missing", "invalid", "not"))]
    return [f"err {run.returncode}: {one_line(complaints[0] if complaints else run.stdout)}"]


def main():
    reader = read_with_unzip if sys.argv[1:] == ["unzip"] else read_with_python
    for path in sys.stdin.read().splitlines():
        if path:
            sys.stdout.write("\n".join(reader(path)) + "\n")
    sys.stdout.flush()


if __name__ == "__main__":
    main()
