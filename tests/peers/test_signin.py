#!/usr/bin/env python3
"""The identity provider with curl as the launcher and the scripted login as the browser:
discovery, the S256 code flow to a loopback listener on any port, the code exchange, refresh-token
rotation, and the requests it must refuse."""

import json
import unittest
import urllib.parse

import peers
from peers import CLIENT_ID, ENV, Listener, authorize_url, browser_login, curl, pkce, token_request

STATE = "AbCdEfGhIjKlMnOpQrStUv"


class SignIn(unittest.TestCase):
    def test_discovery_names_the_paths_and_s256(self):
        base = ENV["VNH_LAUNCHER_IDP_BASE"]
        status, body, _ = curl(base + "/.well-known/openid-configuration")
        self.assertEqual(status, 200)
        doc = json.loads(body)
        self.assertEqual(doc["issuer"], base)
        self.assertEqual(doc["authorization_endpoint"], base + "/application/o/authorize/")
        self.assertEqual(doc["token_endpoint"], base + "/application/o/token/")
        self.assertEqual(doc["code_challenge_methods_supported"], ["S256"])
        self.assertTrue(set(peers.SCOPE.split()) <= set(doc["scopes_supported"]))

    def test_code_flow_refresh_and_rotation(self):
        verifier, challenge = pkce()
        with Listener() as listener:
            login = browser_login(authorize_url(listener.redirect, STATE, challenge), "--account", "player")
            self.assertEqual(login.returncode, 0, login.stdout)
            self.assertEqual(len(listener.queries), 1)
            callback = listener.queries[0]
            self.assertEqual(callback["state"], [STATE])
            status, reply = token_request(grant_type="authorization_code", code=callback["code"][0],
                                          redirect_uri=listener.redirect, client_id=CLIENT_ID, code_verifier=verifier)
        self.assertEqual(status, 200, reply)
        claims = peers.jwt_claims(reply["id_token"])
        self.assertEqual((claims["iss"], claims["aud"]), (ENV["VNH_LAUNCHER_IDP_BASE"], CLIENT_ID))
        self.assertEqual((claims["email"], claims["vnh_uid"], claims["groups"]), ("player@varnhollow.test", "100001", ["players"]))
        self.assertTrue(reply["refresh_token"])

        status, renewed = token_request(grant_type="refresh_token", refresh_token=reply["refresh_token"], client_id=CLIENT_ID)
        self.assertEqual(status, 200, renewed)
        self.assertNotEqual(renewed["refresh_token"], reply["refresh_token"])
        self.assertNotEqual(renewed["id_token"], reply["id_token"])
        self.assertEqual(peers.jwt_claims(renewed["id_token"])["vnh_uid"], "100001")
        # Rotated: the old refresh token is spent.
        status, refused = token_request(grant_type="refresh_token", refresh_token=reply["refresh_token"], client_id=CLIENT_ID)
        self.assertEqual((status, refused["error"]), (400, "invalid_grant"))

    def test_wrong_verifier_is_refused(self):
        _, challenge = pkce()
        other_verifier, _ = pkce()
        with Listener() as listener:
            self.assertEqual(browser_login(authorize_url(listener.redirect, STATE, challenge), "--account", "staff").returncode, 0)
            status, reply = token_request(grant_type="authorization_code", code=listener.queries[0]["code"][0],
                                          redirect_uri=listener.redirect, client_id=CLIENT_ID, code_verifier=other_verifier)
        self.assertEqual((status, reply["error"]), (400, "invalid_grant"))

    def test_refused_authorise_requests(self):
        verifier, challenge = pkce()
        with Listener() as listener:
            url = authorize_url(listener.redirect, STATE, challenge)
            cases = [  # name, address; a refusal either goes back with an error or stays at the provider
                ("plain challenge", authorize_url(listener.redirect, STATE, verifier, method="plain")),
                ("no challenge", url.split("&code_challenge=")[0]),
                ("non-loopback redirect", authorize_url("http://example.invalid/callback", STATE, challenge)),
                ("https loopback redirect", authorize_url(listener.redirect.replace("http:", "https:"), STATE, challenge)),
                ("other path", authorize_url(listener.redirect.replace("/callback", "/other"), STATE, challenge)),
                ("unknown client", url.replace("client_id=" + CLIENT_ID, "client_id=someone-else")),
            ]
            for name, address in cases:
                with self.subTest(name):
                    status, _, headers = curl(address)
                    location = peers.header(headers, "Location") or ""
                    self.assertNotIn("code=", location)
                    if location.startswith(listener.redirect):
                        self.assertIn("error=", location)
                    else:
                        self.assertEqual((status, location), (400, ""))

    def test_denied_and_failed_logins(self):
        _, challenge = pkce()
        with Listener() as listener:
            denied = browser_login(authorize_url(listener.redirect, STATE, challenge), "--deny")
            self.assertEqual(denied.returncode, 0, denied.stdout)
            self.assertEqual(listener.queries[0]["error"], ["access_denied"])
            self.assertEqual(listener.queries[0]["state"], [STATE])
            self.assertNotIn("code", listener.queries[0])
            wrong = browser_login(authorize_url(listener.redirect, STATE, challenge), "--account", "player", "--password", "nope")
            self.assertEqual(wrong.returncode, 1)
            self.assertIn(b"refused", wrong.stdout)
            self.assertEqual(len(listener.queries), 1)


if __name__ == "__main__":
    peers.main()
