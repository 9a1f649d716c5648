/*
 * Builds a patch origin on disk from files held in memory, so patcher code can check it and
 * install from it. A test fills files, calls publish(), then hands origin() and the PEM of TestKey
 * to the code under test; installInto() lays the same files out as an installed build instead.
 * Objects are named by the SHA-256 of their unpacked content, which the manifest repeats. TestKey
 * is shared by the whole program, so two origins verify with the same public key.
 */
#pragma once
// A signed build in a folder, as the patch origin serves it: objects under "files/", the manifest
// and its signature under "manifests/", signed with a test key made once per test program.
#include "install_fixture.h"
#include "patcher/manifest.h"

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/pk.h>
#include <mbedtls/rsa.h>
#include <mbedtls/sha256.h>
#include <zstd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace PatcherTest {

inline std::string sha256Of(const std::string &bytes)
{
   unsigned char digest[32];
   mbedtls_sha256_ret(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), digest, 0);
   static const char Hex[] = "0123456789abcdef";
   std::string text;
   // The high four bits come first: byte 0xAF becomes "af", and 32 bytes give 64 lower-case
   // digits.
   for(const unsigned char b : digest) { text += Hex[b >> 4]; text += Hex[b & 15]; }
   return text;
}

// A manifest entry for a plain object holding content.
inline vnhinstall::ManifestEntry entryOf(const std::string &path, const std::string &content)
{
   // No compressed size is set, which suits an object served as its raw bytes.
   vnhinstall::ManifestEntry entry;
   entry.path   = path;
   entry.sha256 = sha256Of(content);
   entry.size   = content.size();
   return entry;
}

inline std::string zstdOf(const std::string &bytes, int level = 3)
{
   // The bound is zstd's worst case for this input length, so a single call fits; the string is
   // then cut to the length really written.
   std::string out(ZSTD_compressBound(bytes.size()), '\0');
   out.resize(ZSTD_compress(out.data(), out.size(), bytes.data(), bytes.size(), level));
   return out;
}

class TestKey {
public:
   // The key pair is generated on the first call and reused after that. Callers get a reference,
   // because the contexts inside point at each other and must stay in place.
   static TestKey &get() { static TestKey key; return key; }
   const std::string &publicPem()const { return pem_; }
   std::string sign(const std::string &bytes)
   {
      unsigned char digest[32];
      mbedtls_sha256_ret(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), digest, 0);
      unsigned char signature[MBEDTLS_MPI_MAX_SIZE];
      size_t length = 0;
      mbedtls_pk_sign(&key_, MBEDTLS_MD_SHA256, digest, sizeof digest, signature, &length, mbedtls_ctr_drbg_random, &drbg_);
      // A signature is raw bytes and may contain zeros, so the string is built from the length and
      // not from a terminator.
      return std::string(reinterpret_cast<const char *>(signature), length);
   }

private:
   TestKey()
   {
      mbedtls_entropy_init(&entropy_);
      mbedtls_ctr_drbg_init(&drbg_);
      mbedtls_pk_init(&key_);
      // The generator keeps a pointer to entropy_ for later reseeding, so entropy_ has to be
      // initialised first and live as long as drbg_.
      mbedtls_ctr_drbg_seed(&drbg_, mbedtls_entropy_func, &entropy_, nullptr, 0);
      // The setup allocates the RSA context that mbedtls_pk_rsa() returns on the next line.
      mbedtls_pk_setup(&key_, mbedtls_pk_info_from_type(MBEDTLS_PK_RSA));
      mbedtls_rsa_gen_key(mbedtls_pk_rsa(key_), mbedtls_ctr_drbg_random, &drbg_, 1024, 65537);
      unsigned char text[4096] = {};
      mbedtls_pk_write_pubkey_pem(&key_, text, sizeof text);
      pem_ = reinterpret_cast<const char *>(text);
   }
   mbedtls_entropy_context  entropy_;
   mbedtls_ctr_drbg_context drbg_;
   mbedtls_pk_context       key_;
   std::string              pem_;
};

// One file of a build. An empty component leaves that field out of the manifest; compress chooses
// between a packed ".zst" object and the raw bytes.
struct BuildFile {
   std::string path, content, component;
   bool        compress = true;
   bool        exec     = false;
};

struct BuildOrigin : InstallFolder {
   std::string platform = "windows", clientVersion = "1.2.0", buildId = "b2";
   std::vector<BuildFile> files;

   std::string origin()const { return dir() + "/"; }
   // The name is fixed: changing platform alters the manifest's field, not where the manifest is
   // written.
   std::string manifestPath()const { return "manifests/v2/latest-windows.json"; }

   // Writes the objects, the manifest and its signature; gives the manifest text.
   std::string publish()
   {
      std::string tree;
      for(const BuildFile &file : files)
      {
         const std::string sha = sha256Of(file.content);
         // Texts go into the JSON unescaped, so paths and components must hold no quotes or
         // backslashes.
         std::string entry = "{\"path\": \"" + file.path + "\", \"sha256\": \"" + sha + "\", \"size\": " +
                             std::to_string(file.content.size());
         if(file.compress)
         {
            const std::string packed = zstdOf(file.content);
            // The name is the hash of the unpacked content even though the packed bytes are
            // stored; size and zsize record both lengths.
            write("files/" + sha + ".zst", packed);
            entry += ", \"zsize\": " + std::to_string(packed.size());
         }
         else write("files/" + sha, file.content);
         if(!file.component.empty()) entry += ", \"component\": \"" + file.component + "\"";
         if(file.exec) entry += ", \"exec\": true";
         tree += (tree.empty() ? "" : ", ") + entry + "}";
      }
      const std::string platformField = platform.empty() ? "" : "\"platform\": \"" + platform + "\", ";
      const std::string text = "{\"schemaVersion\": 1, \"buildId\": \"" + buildId + "\", \"clientVersion\": \"" + clientVersion +
                               "\", \"minLauncherVersion\": \"0.1\", " + platformField + "\"tree\": [" + tree + "]}";
      write(manifestPath(), text);
      // The signature covers the exact text just written, so a test that edits the manifest
      // afterwards has to sign it again.
      write(manifestPath() + ".sig", TestKey::get().sign(text));
      return text;
   }

   // The build as installed: every file at its path.
   void installInto(const InstallFolder &install)const
   {
      for(const BuildFile &file : files) install.write(file.path, file.content);
   }
};

// A build of a few small files, some compressed, one uncompressed, one executable.
inline void addDemoFiles(BuildOrigin &build)
{
   build.files = {
      {"Bin/Data/readme.txt", std::string(3000, 'r') + "end", "", true, false},
      {"Bin/Data/raw.bin", std::string("\x01\x02\x03 uncompressed"), "", false, false},
      {"client", "#!/bin/sh\necho client\n", "", true, true},
      {"i18n/en/launcher.json", "{\"a\": \"b\"}", "", true, false},
   };
}

} // namespace PatcherTest
