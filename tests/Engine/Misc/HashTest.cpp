/*
 * Tests the MD5 and SHA256 digests against published values and against OpenSSL. Messages go in
 * either with one update or through DigestInPieces, which cuts them at random places to exercise
 * the buffering between blocks. Digests are compared as lowercase hex text made by Hex. The last
 * test compares the two SHA-256 block functions directly, below the level of the digest class.
 */
#include <gtest/gtest.h>

#include "Misc/Hash.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace TG;

namespace {

// Writes the high half of each byte first, so 0xAF becomes "af". The caller gives the size, as the
// pointer alone does not carry it.
std::string Hex(const Byte *digest, Int size)
{
   static const char digits[] = "0123456789abcdef";
   std::string text;
   for(Int i = 0; i < size; i++) { text += digits[digest[i] >> 4]; text += digits[digest[i] & 15]; }
   return text;
}

template<typename Digest> std::string DigestOf(const std::string &message, Int size)
{
   Digest d;
   d.update(message.data(), Int(message.size()));
   return Hex(d.finish(), size);
}

// Feeds the message in random pieces, with empty and negative lengths mixed in.
template<typename Digest> std::string DigestInPieces(const std::string &message, Int size, std::mt19937 &random)
{
   Digest d;
   size_t at = 0;
   while(at < message.size())
   {
      const Int left  = Int(message.size() - at);
      // Taking the minimum with what is left keeps a piece inside the message. At least one byte
      // is left here, so a piece is zero or negative only when the draw is. The longest, 139
      // bytes, spans more than two blocks of 64.
      const Int piece = std::min(Int(random() % 150) - 10, left); // -10 .. 139
      d.update(message.data() + at, piece);                       // <= 0 takes nothing
      if(piece > 0) at += size_t(piece);
   }
   return Hex(d.finish(), size);
}

std::string OpenSslDigest(const EVP_MD *md, const std::vector<Byte> &data)
{
   // Large enough for any digest OpenSSL offers; the call reports the length really written.
   Byte out[EVP_MAX_MD_SIZE];
   unsigned size = 0;
   EVP_Digest(data.data(), data.size(), out, &size, md, nullptr);
   return Hex(out, Int(size));
}

struct Vector { std::string message, md5, sha256; };

// RFC 1321 and FIPS 180-4 examples, plus the lengths around the padding boundary.
const std::vector<Vector> &Vectors()
{
   // Padding adds one byte and an 8-byte length, so 55 bytes just fill a block (55 + 1 + 8 = 64)
   // and 56 bytes need a second one.
   static const std::vector<Vector> v = {
      {"", "d41d8cd98f00b204e9800998ecf8427e", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0", "f7846f55cf23e14eebeab5b4e1550cad5b509e3348fbc4efa3a1413d393cb650"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890", "57edf4a22be3c955ac49da2e2107b67a",
       "f371bc4a311f2b009eef952dd83ca80e2b60026c8e935592d0f9c308453c813e"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "8215ef0796a20bcaaae116d3876c664a",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65", "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218", "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(64, 'a'), "014842d480b571495a4a0363793f7367", "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21", "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
   };
   return v;
}

} // namespace

TEST(Hash, publishedVectorsAtOnceAndInPieces)
{
   // One generator serves all calls, so each message is cut differently, while the fixed seed
   // makes a failure repeatable.
   std::mt19937 random(7);
   for(const Vector &v : Vectors())
   {
      const std::string label = "length " + std::to_string(v.message.size());
      EXPECT_EQ(DigestOf<MD5>(v.message, 16), v.md5) << label;
      EXPECT_EQ(DigestOf<SHA256>(v.message, 32), v.sha256) << label;
      EXPECT_EQ(DigestInPieces<MD5>(v.message, 16, random), v.md5) << label;
      EXPECT_EQ(DigestInPieces<SHA256>(v.message, 32, random), v.sha256) << label;
   }
}

TEST(Hash, finishIsFinal)
{
   MD5 md5;
   SHA256 sha;
   md5.update("abc", 3);
   sha.update("abc", 3);
   const std::string m = Hex(md5.finish(), 16), s = Hex(sha.finish(), 32);
   md5.update("more", 4);  // a finished digest takes nothing more
   sha.update("more", 4);
   // A second finish must hand back the same digest; padding the state again would change it.
   EXPECT_EQ(Hex(md5.finish(), 16), m);
   EXPECT_EQ(Hex(sha.finish(), 32), s);
   EXPECT_EQ(s, Vectors()[1].sha256);
}

TEST(Hash, randomDataMatchesOpenSsl)
{
   std::mt19937 random(11);
   // The sizes 63, 64 and 65 lie around one block, and 4097 leaves one byte after 64 full blocks.
   for(const size_t size : {size_t(1), size_t(63), size_t(64), size_t(65), size_t(4097), size_t(100000)})
   {
      std::vector<Byte> data(size);
      for(Byte &b : data) b = Byte(random());
      const std::string message(data.begin(), data.end());
      EXPECT_EQ(DigestInPieces<MD5>(message, 16, random), OpenSslDigest(EVP_md5(), data)) << size;
      EXPECT_EQ(DigestInPieces<SHA256>(message, 32, random), OpenSslDigest(EVP_sha256(), data)) << size;
   }
}

// The processor's SHA instructions and the portable rounds must give the same state.
TEST(Hash, sha256BlockFormsAgree)
{
   // Leaves before the extension form is called, since its instructions would fault on a processor
   // that lacks them.
   if(!SHA256HasExtensions()) GTEST_SKIP() << "the processor has no SHA extensions";
   std::mt19937 random(3);
   for(Int round = 0; round < 50; round++)
   {
      std::vector<Byte> blocks(64 * (1 + random() % 5));
      for(Byte &b : blocks) b = Byte(random());
      UInt portable[8], extensions[8];
      // Both forms start from the same random state rather than the standard one, as happens in
      // the middle of a long message.
      for(Int i = 0; i < 8; i++) portable[i] = extensions[i] = UInt(random());
      // The last argument counts blocks of 64 bytes, not bytes.
      SHA256BlocksPortable(portable, blocks.data(), Long(blocks.size() / 64));
      SHA256BlocksExtensions(extensions, blocks.data(), Long(blocks.size() / 64));
      ASSERT_EQ(std::memcmp(portable, extensions, sizeof(portable)), 0) << "round " << round;
   }
}
