#!/usr/bin/env python3
"""Every peer answers over TLS on 127.0.0.1 and ::1 with a certificate of the test CA; the
untrusted origin's certificate is refused."""

import subprocess
import unittest

import peers
from peers import ENV, curl


def s_client(host, port, ca):
    """(exit status, output) of a verifying TLS handshake."""
    proc = subprocess.run(["openssl", "s_client", "-connect", "%s:%d" % (host, port), "-servername", "localhost",
                           "-verify_return_error", "-verify_hostname", "localhost", "-CAfile", ca],
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=20)
    return proc.returncode, proc.stdout.decode("utf-8", "replace")


class Tls(unittest.TestCase):
    def peers(self):
        crash_base, _, project = peers.crash_dsn()
        return [  # name, base address, path, extra curl arguments, expected status
            ("origin", ENV["VNH_PATCH_ORIGIN"].rstrip("/"), "/manifests/v2/latest-windows.json", [], 200),
            ("site", ENV["VNH_PEERS_SITE"], "/", [], 200),
            ("identity provider", ENV["VNH_LAUNCHER_IDP_BASE"], "/.well-known/openid-configuration", [], 200),
            ("login service", ENV["VNH_LAUNCHER_LOGIN_BASE"], "/status", [], 200),
            ("crash receiver", crash_base, "/api/%s/envelope/" % project, ["--data-binary", "{}"], 401),
        ]

    def test_every_peer_answers_on_both_addresses(self):
        for name, base, path, args, expected in self.peers():
            port = peers.port_of(base)
            for host in ("127.0.0.1", "[::1]", "localhost"):
                with self.subTest(peer=name, host=host):
                    status, _, err = curl("https://%s:%d%s" % (host, port, path), *args)
                    self.assertEqual(status, expected, err)

    def test_handshake_verifies_on_every_trusted_port(self):
        for name, base, _, _, _ in self.peers():
            for host in ("127.0.0.1", "::1"):
                with self.subTest(peer=name, host=host):
                    status, out = s_client("[%s]" % host if ":" in host else host, peers.port_of(base), ENV["VNH_PEERS_CA"])
                    self.assertEqual(status, 0, out)
                    self.assertIn("Verify return code: 0 (ok)", out)

    def test_untrusted_origin_is_refused(self):
        port = peers.port_of(ENV["VNH_PEERS_UNTRUSTED_ORIGIN"])
        for host in ("127.0.0.1", "::1"):
            with self.subTest(host=host):
                status, out = s_client("[%s]" % host if ":" in host else host, port, ENV["VNH_PEERS_CA"])
                self.assertNotEqual(status, 0, out)
                self.assertIn("unable to get local issuer certificate", out)
        self.assertEqual(curl(ENV["VNH_PEERS_UNTRUSTED_ORIGIN"] + "manifests/v2/latest-windows.json")[0], 0)
        # The same origin behind it: only the certificate makes the difference.
        status, _, _ = curl(ENV["VNH_PEERS_UNTRUSTED_ORIGIN"] + "manifests/v2/latest-windows.json",
                            ca=ENV["VNH_PEERS_UNTRUSTED_CA"])
        self.assertEqual(status, 200)

    def test_control_endpoint_is_local_only(self):
        port = peers.port_of(ENV["VNH_PEERS_CONTROL"])
        self.assertEqual(curl("http://127.0.0.1:%d/" % port)[0], 200)
        self.assertEqual(curl("http://[::1]:%d/" % port)[0], 0)
        for base in (ENV["VNH_LAUNCHER_LOGIN_BASE"], ENV["VNH_LAUNCHER_IDP_BASE"]):
            with self.subTest(base=base):
                self.assertEqual(curl(base + "/login/status", "--data-binary", '{"status":503}')[0], 404)


if __name__ == "__main__":
    peers.main()
