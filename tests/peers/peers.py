"""Helpers of the peer checks: the run's environment, curl and openssl as a client would use them."""

import base64
import hashlib
import http.server
import json
import os
import secrets
import shlex
import subprocess
import sys
import tempfile
import threading
import unittest
import urllib.parse

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.realpath(__file__))))
PEERS = os.path.join(ROOT, "tools", "peers")
RUN = None  # the run folder, from the command line
ENV = {}


def load_env(run):
    env = {}
    with open(os.path.join(run, "peers.env")) as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                name, _, value = line.rstrip("\n").partition("=")
                env[name] = " ".join(shlex.split(value))
    return env


def curl(url, *args, ca=None):
    """(HTTP status, body bytes, header block text) of one curl request; status 0 when it failed."""
    with tempfile.TemporaryDirectory() as tmp:
        head, body = os.path.join(tmp, "head"), os.path.join(tmp, "body")
        cmd = ["curl", "-s", "-S", "--max-time", "10", "-D", head, "-o", body, "--cacert", ca or ENV["VNH_PEERS_CA"]]
        proc = subprocess.run(cmd + list(args) + [url], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if proc.returncode != 0:
            return 0, b"", proc.stderr.decode()
        with open(head, "rb") as f:
            blocks = f.read().decode("latin-1").strip().split("\r\n\r\n")
        data = b""
        if os.path.exists(body):
            with open(body, "rb") as f:
                data = f.read()
        # The last block answers the request (an interim 100 Continue may come first).
        return int(blocks[-1].split(" ", 2)[1]), data, blocks[-1]


def header(headers, name):
    for line in headers.split("\r\n")[1:]:
        key, _, value = line.partition(":")
        if key.strip().lower() == name.lower():
            return value.strip()
    return None


def control(path, answer):
    """Scripts the next answer of a service through the control endpoint."""
    proc = subprocess.run(["curl", "-s", "-f", "--max-time", "10", "-H", "Content-Type: application/json",
                           "--data-binary", json.dumps(answer), ENV["VNH_PEERS_CONTROL"] + path],
                          stdout=subprocess.PIPE)
    if proc.returncode != 0:
        raise AssertionError("control %s refused %r" % (path, answer))


def crash_dsn():
    """(base address, key, project id) of the crash receiver's DSN."""
    scheme_key, _, rest = ENV["VNH_SENTRY_DSN"].partition("@")
    host, _, project = rest.partition("/")
    return "https://" + host, scheme_key.split("://", 1)[1], project


CLIENT_ID = "vnh-game-launcher"
SCOPE = "openid email profile groups vnh_uid offline_access"


def b64url(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode()


def pkce():
    """(verifier, S256 challenge) as the launcher makes them."""
    verifier = b64url(secrets.token_bytes(32))
    return verifier, b64url(hashlib.sha256(verifier.encode()).digest())


def authorize_url(redirect, state, challenge, method="S256"):
    """The authorisation address in the launcher's order and encoding."""
    quote = lambda text: urllib.parse.quote(text, safe="")
    return (ENV["VNH_LAUNCHER_IDP_BASE"] + "/application/o/authorize/?client_id=" + CLIENT_ID
            + "&response_type=code&scope=" + quote(SCOPE) + "&redirect_uri=" + quote(redirect)
            + "&state=" + state + "&nonce=" + b64url(secrets.token_bytes(16))
            + "&code_challenge=" + challenge + "&code_challenge_method=" + method)


class Listener:
    """A loopback listener on a port of the system's choice: keeps each request's query, answers 200."""

    def __init__(self):
        queries = self.queries = []

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                queries.append(urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query))
                self.send_response(200)
                self.send_header("Content-Length", "0")
                self.end_headers()

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.redirect = "http://127.0.0.1:%d/callback" % self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.server.shutdown()
        self.server.server_close()


def browser_login(url, *options):
    return subprocess.run([os.path.join(PEERS, "browser-login"), "--ca", ENV["VNH_PEERS_CA"], *options, url],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)


def token_request(**form):
    """(HTTP status, JSON reply) of a token request as the launcher posts it."""
    args = [a for name, value in form.items() for a in ("--data-urlencode", "%s=%s" % (name, value))]
    status, body, _ = curl(ENV["VNH_LAUNCHER_IDP_BASE"] + "/application/o/token/", *args)
    return status, json.loads(body) if body else None


def sign_in(account="player"):
    """The token reply of a whole interactive sign-in as the account."""
    verifier, challenge = pkce()
    with Listener() as listener:
        login = browser_login(authorize_url(listener.redirect, "s" * 22, challenge), "--account", account)
        if login.returncode != 0 or len(listener.queries) != 1:
            raise AssertionError(login.stdout.decode())
        code = listener.queries[0]["code"][0]
        status, reply = token_request(grant_type="authorization_code", code=code, redirect_uri=listener.redirect,
                                      client_id=CLIENT_ID, code_verifier=verifier)
    if status != 200:
        raise AssertionError("token request answered %d: %r" % (status, reply))
    return reply


def jwt_claims(token):
    return json.loads(base64.urlsafe_b64decode(token.split(".")[1] + "=="))


def port_of(url):
    return int(url.split("://", 1)[1].split("/", 1)[0].rsplit(":", 1)[1])


def main():
    """Runs the test cases of the calling module against the run folder given first."""
    global RUN
    if len(sys.argv) < 2:
        sys.exit("usage: %s RUN_DIR" % sys.argv[0])
    RUN = sys.argv.pop(1)
    ENV.update(load_env(RUN))
    unittest.main(module="__main__", verbosity=2)
