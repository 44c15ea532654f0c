#!/usr/bin/env python3
"""A local HTTPS test server for the programs' upload clients.

Makes a test certificate authority and a certificate for "localhost"
(subject alternative names localhost and 127.0.0.1) signed by it, serves
HTTPS on 127.0.0.1, and answers each request with the next reply of a
script the test writes. Nothing leaves the machine. With --ca-dir the
certificate is signed by another server's authority, --name makes it for
another name and --expired makes one that expired yesterday (the refusal
cases of the clients' certificate checks).

    https_test_server.py --dir DIR [--port 0] [--ca-dir DIR] [--name NAME] [--expired]

DIR receives ca.der (for the trust step, trust_test_ca.exe), port (the port
it listens on, written once it listens) and, per request, request-N.json
(method, path, headers) and request-N.body (the body as received). The
replies come from DIR/replies.json, read at each request: a list of
{"status": 201, "body": "...", "headers": {...}} or {"silent": SECONDS}
(accept the request and answer nothing for that long); the Nth request
gets entry N (the last entry again once the list is used up). Without the
file every request is answered 201 with the claim code "TWTEST23".

replies.json may instead be an object mapping request paths to such lists:
the Kth request for a path gets that list's entry K, the counts starting
afresh whenever the file's text changes; a path the object does not name is
answered 404. A reply may also give "body_file" (a file in DIR whose bytes
are the body, in place of "body"), "repeat" (the body sent that many times),
"length" (the Content-Length stated, whatever is sent; the connection is
closed after the body) or "chunked": true (the body sent in chunked pieces
of 16 KiB with no length stated).
"""
import argparse
import http.server
import json
import os
import ssl
import subprocess
import sys
import threading
import time


def make_certificates(folder, ca_folder=None, name="localhost", expired=False):
    """The server's certificate, signed by the authority in ca_folder (made
    in folder when none is given): for `name` (and 127.0.0.1 when it is
    localhost), valid for two days from now, or, when expired, for the two
    days that ended yesterday."""
    ca_folder = ca_folder or folder
    ca_key, ca_pem = os.path.join(ca_folder, "ca.key"), os.path.join(ca_folder, "ca.pem")
    key, csr, pem = (os.path.join(folder, n) for n in ("server.key", "server.csr", "server.pem"))
    ext = os.path.join(folder, "server.ext")
    run = lambda *args: subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
    if not os.path.exists(ca_pem):
        run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key, "-out", ca_pem, "-days", "2",
            "-subj", "/CN=Tarnwick Test CA", "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    run("req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr, "-subj", "/CN=" + name)
    names = "DNS:" + name + (",IP:127.0.0.1" if name == "localhost" else "")
    with open(ext, "w") as f:
        f.write("subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n" % names)
    if expired:
        # openssl x509 -req starts every certificate now; the past dates are
        # set through the cryptography package.
        import datetime
        from cryptography import x509
        from cryptography.hazmat.primitives import hashes, serialization
        load = lambda p: open(p, "rb").read()
        authority = x509.load_pem_x509_certificate(load(ca_pem))
        signer = serialization.load_pem_private_key(load(ca_key), password=None)
        request = x509.load_pem_x509_csr(load(csr))
        now = datetime.datetime.now(datetime.timezone.utc)
        made = (x509.CertificateBuilder().subject_name(request.subject).issuer_name(authority.subject)
                .public_key(request.public_key()).serial_number(x509.random_serial_number())
                .not_valid_before(now - datetime.timedelta(days=3)).not_valid_after(now - datetime.timedelta(days=1))
                .add_extension(x509.SubjectAlternativeName([x509.DNSName(name)]), critical=False)
                .add_extension(x509.BasicConstraints(ca=False, path_length=None), critical=False)
                .add_extension(x509.ExtendedKeyUsage([x509.ExtendedKeyUsageOID.SERVER_AUTH]), critical=False)
                .sign(signer, hashes.SHA256()))
        with open(pem, "wb") as f:
            f.write(made.public_bytes(serialization.Encoding.PEM))
    else:
        run("x509", "-req", "-in", csr, "-CA", ca_pem, "-CAkey", ca_key, "-CAcreateserial", "-out", pem,
            "-days", "2", "-extfile", ext)
    run("x509", "-in", ca_pem, "-outform", "der", "-out", os.path.join(folder, "ca.der"))
    return pem, key


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    counter = 0
    lock = threading.Lock()
    folder = "."
    script_text = None
    path_counts = {}

    def _pick(self, replies):
        if isinstance(replies, dict):
            with Handler.lock:
                text = json.dumps(replies, sort_keys=True)
                if text != Handler.script_text:
                    Handler.script_text, Handler.path_counts = text, {}
                k = Handler.path_counts.get(self.path, 0)
                Handler.path_counts[self.path] = k + 1
            listed = replies.get(self.path)
            if not listed:
                return {"status": 404, "body": "not here"}
            return listed[min(k, len(listed) - 1)]
        return None

    def log_message(self, *args):
        pass

    def _reply(self):
        with Handler.lock:
            n = Handler.counter
            Handler.counter += 1
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        with open(os.path.join(Handler.folder, "request-%d.body" % n), "wb") as f:
            f.write(body)
        with open(os.path.join(Handler.folder, "request-%d.json" % n), "w") as f:
            json.dump({"method": self.command, "path": self.path, "headers": dict(self.headers.items())}, f)
        try:
            with open(os.path.join(Handler.folder, "replies.json")) as f:
                replies = json.load(f)
        except (OSError, ValueError):
            replies = []
        if isinstance(replies, dict):
            reply = self._pick(replies)
        elif replies:
            reply = replies[min(n, len(replies) - 1)]
        else:
            # Without a script, the metrics server's acceptance of a report.
            base = "https://localhost:%d" % self.server.server_address[1]
            reply = {"status": 201, "body": '{"code":"TWTEST23","claim_url":"%s/beta/metrics/TWTEST23"}' % base}
        if "silent" in reply:
            time.sleep(float(reply["silent"]))
            self.close_connection = True
            return
        if "body_file" in reply:
            with open(os.path.join(Handler.folder, os.path.basename(reply["body_file"])), "rb") as f:
                data = f.read()
        else:
            data = reply.get("body", "").encode("latin-1")
        data *= int(reply.get("repeat", 1))
        self.send_response(int(reply["status"]))
        for k, v in reply.get("headers", {}).items():
            self.send_header(k, v)
        if reply.get("chunked"):
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            try:
                for at in range(0, len(data), 16384):
                    piece = data[at:at + 16384]
                    self.wfile.write(b"%x\r\n" % len(piece) + piece + b"\r\n")
                self.wfile.write(b"0\r\n\r\n")
            except OSError:
                self.close_connection = True
            return
        stated = reply.get("length")
        self.send_header("Content-Length", str(len(data) if stated is None else int(stated)))
        self.end_headers()
        try:
            self.wfile.write(data)
        except OSError:
            pass
        if stated is not None:
            self.close_connection = True

    do_POST = _reply
    do_GET = _reply


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--ca-dir", help="sign with the authority of this folder (another server's)")
    parser.add_argument("--name", default="localhost", help="the name the certificate is for")
    parser.add_argument("--expired", action="store_true", help="a certificate that expired yesterday")
    args = parser.parse_args()
    os.makedirs(args.dir, exist_ok=True)
    Handler.folder = args.dir
    pem, key = make_certificates(args.dir, args.ca_dir, args.name, args.expired)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(pem, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    with open(os.path.join(args.dir, "port.part"), "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(os.path.join(args.dir, "port.part"), os.path.join(args.dir, "port"))
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
