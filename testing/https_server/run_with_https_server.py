#!/usr/bin/env python3
"""Runs a test program against the local HTTPS test server.

    run_with_https_server.py --trust TRUST_TOOL.exe [--untrusted | --bad-certificates]
                             [--replies JSON] [--env NAME=VALUE]... -- PROGRAM [ARGS...]

Starts https_test_server.py in a fresh folder, has Windows (wine) trust its
test authority with the trust tool, then runs the program with
TW_TEST_HTTPS_SERVER set to "https://localhost:PORT" and TW_TEST_HTTPS_DIR to
the server's folder (as a Windows path for .exe programs, which run under
wine); "{server}" in the program's arguments is replaced by the address.
TW_TEST_HTTPS_HOST is "localhost:PORT". With --untrusted a second server
runs whose authority is never trusted, named in TW_TEST_HTTPS_UNTRUSTED_HOST.
--bad-certificates adds two more, both signed by the trusted authority: one
whose certificate is for another name (TW_TEST_HTTPS_WRONG_NAME_HOST) and
one whose certificate has expired (TW_TEST_HTTPS_EXPIRED_HOST).
--replies writes the server's replies.json before the program starts; --env
sets a variable for the program. In the program's arguments and in --env
values, "{server}", "{host}", "{untrusted_host}", "{wrong_name_host}",
"{expired_host}" and "{dir}" are replaced.
Returns the program's exit code. The servers are stopped on every path.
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


def start_server(folder, *options):
    server = subprocess.Popen([sys.executable, os.path.join(HERE, "https_test_server.py"), "--dir", folder,
                               *options])
    port_file = os.path.join(folder, "port")
    for _ in range(300):
        if os.path.exists(port_file) or server.poll() is not None:
            break
        time.sleep(0.1)
    port = open(port_file).read().strip() if os.path.exists(port_file) else None
    return server, port


def stop_server(server):
    server.terminate()
    try:
        server.wait(timeout=10)
    except subprocess.TimeoutExpired:
        server.kill()


def main(argv):
    if "--" not in argv or argv[:1] != ["--trust"]:
        print(__doc__, file=sys.stderr)
        return 2
    trust = argv[1]
    options = argv[2:argv.index("--")]
    program = argv[argv.index("--") + 1:]
    bad = "--bad-certificates" in options
    untrusted = bad or "--untrusted" in options
    replies, extra = None, []
    for i, option in enumerate(options):
        if option == "--replies":
            replies = options[i + 1]
        elif option == "--env":
            extra.append(options[i + 1])
    folders, servers = [tempfile.mkdtemp(prefix="tw-https-")], []
    try:
        server, port = start_server(folders[0])
        servers.append(server)
        if not port:
            print("run_with_https_server: the server did not start", file=sys.stderr)
            return 1
        if subprocess.run(command_for([trust, windows_path(os.path.join(folders[0], "ca.der"))])).returncode != 0:
            print("run_with_https_server: the test authority could not be trusted", file=sys.stderr)
            return 1
        if replies is not None:
            with open(os.path.join(folders[0], "replies.json"), "w") as f:
                f.write(replies)
        is_exe = program[0].lower().endswith(".exe")
        env = dict(os.environ)
        env["TW_TEST_HTTPS_SERVER"] = "https://localhost:" + port
        env["TW_TEST_HTTPS_HOST"] = "localhost:" + port
        env["TW_TEST_HTTPS_DIR"] = windows_path(folders[0]) if is_exe else folders[0]
        if untrusted:
            folders.append(tempfile.mkdtemp(prefix="tw-https-"))
            other, other_port = start_server(folders[1])
            servers.append(other)
            if not other_port:
                print("run_with_https_server: the untrusted server did not start", file=sys.stderr)
                return 1
            env["TW_TEST_HTTPS_UNTRUSTED_HOST"] = "localhost:" + other_port
        if bad:
            for variable, extra_options in (("TW_TEST_HTTPS_WRONG_NAME_HOST", ["--name", "elsewhere.invalid"]),
                                            ("TW_TEST_HTTPS_EXPIRED_HOST", ["--expired"])):
                folders.append(tempfile.mkdtemp(prefix="tw-https-"))
                other, other_port = start_server(folders[-1], "--ca-dir", folders[0], *extra_options)
                servers.append(other)
                if not other_port:
                    print("run_with_https_server: a server for " + variable + " did not start", file=sys.stderr)
                    return 1
                env[variable] = "localhost:" + other_port
        fill = lambda a: (a.replace("{server}", env["TW_TEST_HTTPS_SERVER"])
                           .replace("{host}", env["TW_TEST_HTTPS_HOST"])
                           .replace("{untrusted_host}", env.get("TW_TEST_HTTPS_UNTRUSTED_HOST", ""))
                           .replace("{wrong_name_host}", env.get("TW_TEST_HTTPS_WRONG_NAME_HOST", ""))
                           .replace("{expired_host}", env.get("TW_TEST_HTTPS_EXPIRED_HOST", ""))
                           .replace("{dir}", env["TW_TEST_HTTPS_DIR"]))
        for item in extra:
            name, _, value = item.partition("=")
            env[name] = fill(value)
        program = [fill(a) for a in program]
        return subprocess.run(command_for(program), env=env).returncode
    finally:
        for server in servers:
            stop_server(server)
        for folder in folders:
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
