#!/usr/bin/env python3
"""The web site: the launcher feed by language, its pictures with the hashes the feed gives, and
the pages the launcher opens, also under a language segment."""

import hashlib
import json
import os
import unittest

import peers
from peers import ENV, curl

TITLES = {"en": "The Ashen Gate opens", "de": "Das Aschentor öffnet sich", "pt-br": "O Portão de Cinzas se abre"}


def feed(query=""):
    status, body, headers = curl(ENV["VNH_LAUNCHER_FEED"] + query)
    return status, json.loads(body) if status == 200 else None, headers


class Site(unittest.TestCase):
    def test_feed_language_follows_lang(self):
        cases = [("", "en"), ("?lang=de", "de"), ("?lang=xx", "en"), ("?lang=pt-BR", "pt-br"),
                 ("?lang=DE", "de"), ("?lang=", "en"), ("?lang=../de", "en"), ("?x=1&lang=de", "de")]
        for query, lang in cases:
            with self.subTest(query=query):
                status, doc, headers = feed(query)
                self.assertEqual(status, 200)
                self.assertEqual(peers.header(headers, "Content-Type"), "application/json")
                self.assertEqual(doc["banner"]["title"], TITLES[lang])

    def test_feed_names_only_the_allowed_host(self):
        allowed = "https://" + ENV["VNH_LAUNCHER_ALLOW_HOST"] + "/"
        for lang in ("", "?lang=de", "?lang=pt-BR"):
            _, doc, _ = feed(lang)
            self.assertEqual(doc["v"], 1)
            self.assertTrue(doc["status"]["playable"])
            urls = list(doc["links"].values()) + [doc["banner"]["link"], doc["banner"]["image"], doc["splash"]["image"]]
            urls += [post["link"] for post in doc["posts"]]
            for url in urls:
                with self.subTest(lang=lang, url=url):
                    self.assertTrue(url.startswith(allowed))
                    self.assertEqual(curl(url)[0], 200)

    def test_pictures_match_the_feed(self):
        _, doc, _ = feed()
        for ref in (doc["banner"], doc["splash"]):
            with self.subTest(image=ref["image"]):
                status, body, _ = curl(ref["image"])
                self.assertEqual(status, 200)
                self.assertEqual(hashlib.sha256(body).hexdigest(), ref["sha256"])
                self.assertEqual(body[:8], b"\x89PNG\r\n\x1a\n")
                width, height = int.from_bytes(body[16:20], "big"), int.from_bytes(body[20:24], "big")
                self.assertTrue(0 < width <= 4096 and 0 < height <= 4096 and len(body) <= 2 << 20)

    def test_pages(self):
        found = ["/", "/terms", "/privacy", "/copyright", "/credits", "/account",
                 "/pt-br", "/pt-br/", "/pt-br/terms", "/de/privacy", "/fr/credits"]
        for path in found:
            with self.subTest(path=path):
                status, body, _ = curl(ENV["VNH_PEERS_SITE"] + path)
                self.assertEqual(status, 200)
                self.assertIn(b"<!doctype html>", body)
        self.assertIn(b'lang="pt-BR"', curl(ENV["VNH_PEERS_SITE"] + "/pt-br/terms")[1])
        for path in ("/nope", "/pt-br/nope", "/feed/en.json", "/pages/terms.html", "/terms/"):
            with self.subTest(path=path):
                self.assertEqual(curl(ENV["VNH_PEERS_SITE"] + path)[0], 404)

    def test_a_swapped_feed_is_served_at_the_next_request(self):
        path = os.path.join(ENV["VNH_PEERS_SITE_DIR"], "feed", "de.json")
        with open(path, "rb") as f:
            original = f.read()
        try:
            with open(path + ".swap", "wb") as f:
                f.write(b'{"v": 2}')
            os.replace(path + ".swap", path)
            self.assertEqual(curl(ENV["VNH_LAUNCHER_FEED"] + "?lang=de")[1], b'{"v": 2}')
            os.remove(path)
            self.assertEqual(feed("?lang=de")[1]["banner"]["title"], TITLES["en"])
        finally:
            with open(path, "wb") as f:
                f.write(original)


if __name__ == "__main__":
    peers.main()
