#!/usr/bin/env python3
"""The login service and the crash receiver: a real identity token logs in, forged ones do not;
scripted answers are each served once; uploads are checked against the DSN's key, stored and
answered; no log holds a token or a report's content."""

import base64
import glob
import json
import os
import unittest
import uuid

import peers
from peers import ENV, control, curl

FIELDS = ["account_uid", "email", "token_expiry", "token_mac", "gateway_ip", "gateway_id", "sealed_token", "session_key"]


def token_login(id_token, *extra):
    return curl(ENV["VNH_LAUNCHER_LOGIN_BASE"] + "/token-login", "--data-urlencode", "id_token=" + id_token,
                "--data-urlencode", "client_version=1.0.0", *extra)


def status():
    return curl(ENV["VNH_LAUNCHER_LOGIN_BASE"] + "/status")


def reencode(token, part, change):
    """The token with its header (0) or payload (1) changed, the signature kept."""
    parts = token.split(".")
    doc = json.loads(base64.urlsafe_b64decode(parts[part] + "=="))
    change(doc)
    parts[part] = peers.b64url(json.dumps(doc).encode())
    return ".".join(parts)


def upload(kind, body, key=None, auth="header", headers=()):
    base, dsn_key, project = peers.crash_dsn()
    key = dsn_key if key is None else key
    url = "%s/api/%s/%s/" % (base, project, kind)
    args = ["--data-binary", body]
    for h in headers:
        args += ["-H", h]
    if auth == "header":
        args += ["-H", "X-Sentry-Auth: Sentry sentry_version=7, sentry_client=test/1.0, sentry_key=" + key]
    elif auth == "query":
        url += "?sentry_key=" + key
    return curl(url, *args)


def stored():
    records = []
    for path in sorted(glob.glob(os.path.join(ENV["VNH_PEERS_CRASH_DIR"], "*.json"))):
        with open(path) as f:
            record = json.load(f)
        with open(os.path.join(ENV["VNH_PEERS_CRASH_DIR"], record["body"]), "rb") as f:
            record["data"] = f.read()
        records.append(record)
    return records


class Login(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.id_token = peers.sign_in("staff")["id_token"]

    def test_identity_token_gives_the_eight_fields(self):
        status_code, body, _ = token_login(self.id_token)
        self.assertEqual(status_code, 200, body)
        reply = json.loads(body)
        self.assertEqual(sorted(reply), sorted(FIELDS))
        self.assertEqual((reply["account_uid"], reply["email"]), ("100002", "staff@varnhollow.test"))
        # Bare integers: a quoted number is refused by the launcher.
        self.assertRegex(body.decode(), r'"token_expiry":\d+,')
        self.assertRegex(body.decode(), r'"token_mac":\d+,')

    def test_forged_tokens_get_401(self):
        signature = self.id_token.rsplit(".", 1)[1]
        flipped = "A" if signature[10] != "A" else "B"
        cases = {
            "garbage": "not.a.token",
            "empty": "",
            "changed signature": self.id_token[:-len(signature) + 10] + flipped + signature[11:],
            "changed claims": reencode(self.id_token, 1, lambda c: c.update(vnh_uid="100001")),
            "other audience": reencode(self.id_token, 1, lambda c: c.update(aud="someone-else")),
            "expired": reencode(self.id_token, 1, lambda c: c.update(exp=1000)),
            "alg none": reencode(self.id_token, 0, lambda h: h.update(alg="none")).rsplit(".", 1)[0] + ".",
            "unknown key": reencode(self.id_token, 0, lambda h: h.update(kid="nobody")),
        }
        for name, token in cases.items():
            with self.subTest(name):
                self.assertEqual(token_login(token)[0], 401)
        self.assertEqual(curl(ENV["VNH_LAUNCHER_LOGIN_BASE"] + "/token-login", "--data", "client_version=1")[0], 401)

    def test_scripted_answers_are_served_once(self):
        cases = [  # queue, request, scripted answer
            ("/login/status", status, {"status": 200, "body": '{"playable": false, "realm": {"mode": "closed"}}'}),
            ("/login/status", status, {"status": 503, "body": "down"}),
            ("/login/status", status, {"status": 200, "body": "{not json"}),
        ] + [("/login/token-login", lambda: token_login(self.id_token), {"status": code, "body": '{"error": "x"}'})
             for code in (403, 409, 423, 426, 503)] + [
            ("/login/token-login", lambda: token_login(self.id_token), {"status": 200, "body": '{"account_uid": "1", "token_mac": "12"}'}),
        ]
        for queue, request, answer in cases:
            with self.subTest(queue=queue, status=answer["status"], body=answer["body"]):
                control(queue, answer)
                got_status, got_body, _ = request()
                self.assertEqual((got_status, got_body.decode()), (answer["status"], answer["body"]))
                self.assertEqual(request()[0], 200)
        control("/login/status", [{"status": 500}, {"status": 502}])
        self.assertEqual([status()[0] for _ in range(3)], [500, 502, 200])
        self.assertEqual(status()[1], b'{"playable":true,"realm":{"mode":"open","message":"","opens_at":0}}')


class Crash(unittest.TestCase):
    def test_uploads_are_stored_and_answered(self):
        event_id = uuid.uuid4().hex
        envelope = json.dumps({"event_id": event_id, "dsn": ENV["VNH_SENTRY_DSN"]}) + "\n" \
            + '{"type":"event","length":2}\n{}\n'
        before = len(stored())
        status_code, body, _ = upload("envelope", envelope, headers=["Content-Type: application/x-sentry-envelope"])
        self.assertEqual((status_code, json.loads(body)), (200, {"id": event_id}))
        status_code, body, _ = upload("minidump", "MDMP-bytes", auth="query")
        self.assertEqual(status_code, 200)
        self.assertRegex(body.decode(), r"^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$")
        records = stored()[before:]
        self.assertEqual([(r["kind"], r["status"], r["data"]) for r in records],
                         [("envelope", 200, envelope.encode()), ("minidump", 200, b"MDMP-bytes")])
        self.assertNotIn("x-sentry-auth", records[0]["headers"])

    def test_the_dsn_key_is_checked(self):
        before = len(stored())
        cases = [(None, "none", 401), ("0" * 32, "header", 403), ("0" * 32, "query", 403)]
        for key, auth, expected in cases:
            with self.subTest(auth=auth, key=key):
                self.assertEqual(upload("envelope", "{}\n", key=key, auth=auth)[0], expected)
        base, key, project = peers.crash_dsn()
        self.assertEqual(curl("%s/api/%d/envelope/?sentry_key=%s" % (base, int(project) + 1, key), "--data-binary", "{}")[0], 403)
        self.assertEqual(len(stored()), before)

    def test_scripted_failures_are_served_once(self):
        control("/crash/upload", [{"status": 503, "body": "busy"}, {"status": 429, "body": ""}])
        self.assertEqual([upload("envelope", "{}\n")[0] for _ in range(3)], [503, 429, 200])

    def test_logs_hold_no_token_or_report(self):
        reply = peers.sign_in("player")
        token_login(reply["id_token"])
        upload("envelope", '{"event_id": "%s"}\nsecret-report-body\n' % uuid.uuid4().hex)
        secrets = [reply["id_token"], reply["refresh_token"], reply["access_token"], "secret-report-body",
                   peers.crash_dsn()[1]]
        for path in glob.glob(os.path.join(ENV["VNH_PEERS_RUN"], "logs", "*.log")):
            with open(path, errors="replace") as f:
                text = f.read()
            for secret in secrets:
                with self.subTest(log=os.path.basename(path), secret=secret[:12]):
                    self.assertNotIn(secret, text)
        with open(os.path.join(ENV["VNH_PEERS_RUN"], "logs", "nginx-access.log")) as f:
            self.assertRegex(f.read(), r'"POST /application/o/token/" 200')


if __name__ == "__main__":
    peers.main()
