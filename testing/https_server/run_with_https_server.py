#!/usr/bin/env python3
"""Runs a test program against the local HTTPS test server.

    run_with_https_server.py --trust TRUST_TOOL.exe -- PROGRAM [ARGS...]

Starts https_test_server.py in a fresh folder, has Windows (wine) trust its
test authority with the trust tool, then runs the program with
TW_TEST_HTTPS_SERVER set to "https://localhost:PORT" and TW_TEST_HTTPS_DIR to
the server's folder (as a Windows path for .exe programs, which run under
wine); "{server}" in the program's arguments is replaced by the address.
Returns the program's exit code. The server is stopped on every
path.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def windows_path(path):
    try:
        out = subprocess.run(["winepath", "-w", path], check=True, capture_output=True, text=True).stdout
        return out.strip() or "Z:" + path.replace("/", "\\")
    except (OSError, subprocess.CalledProcessError):
        return "Z:" + path.replace("/", "\\")


def command_for(args):
    return (["wine"] + args) if args[0].lower().endswith(".exe") else args


def main(argv):
    if "--" not in argv or argv[:1] != ["--trust"]:
        print(__doc__, file=sys.stderr)
        return 2
    trust = argv[1]
    program = argv[argv.index("--") + 1:]
    folder = tempfile.mkdtemp(prefix="tw-https-")
    server = subprocess.Popen([sys.executable, os.path.join(HERE, "https_test_server.py"), "--dir", folder])
    try:
        port_file = os.path.join(folder, "port")
        for _ in range(300):
            if os.path.exists(port_file) or server.poll() is not None:
                break
            time.sleep(0.1)
        if not os.path.exists(port_file):
            print("run_with_https_server: the server did not start", file=sys.stderr)
            return 1
        port = open(port_file).read().strip()
        if subprocess.run(command_for([trust, windows_path(os.path.join(folder, "ca.der"))])).returncode != 0:
            print("run_with_https_server: the test authority could not be trusted", file=sys.stderr)
            return 1
        env = dict(os.environ)
        env["TW_TEST_HTTPS_SERVER"] = "https://localhost:" + port
        env["TW_TEST_HTTPS_DIR"] = windows_path(folder) if program[0].lower().endswith(".exe") else folder
        program = [a.replace("{server}", env["TW_TEST_HTTPS_SERVER"]) for a in program]
        return subprocess.run(command_for(program), env=env).returncode
    finally:
        server.terminate()
        try:
            server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            server.kill()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
