// decodeZstdObject, the decoder the download workers hash through, and the one large objects are
// fed to piece by piece, over one patch object: the first four bytes give the manifest size (at
// most 4 MiB), the fifth the piece size, the rest is the object as downloaded.
#include "patcher/content_hash.h"
#include "patcher/object_download.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
   if(size < 5) return 0;
   const std::int64_t expected = std::int64_t((std::uint32_t(data[0]) | std::uint32_t(data[1]) << 8 | std::uint32_t(data[2]) << 16 |
                                               std::uint32_t(data[3]) << 24) % (4u << 20));
   const std::size_t pieceBytes = 18 + std::size_t(data[4]) * 97;
   const std::string_view object(reinterpret_cast<const char *>(data) + 5, size - 5);
   std::string whole, error;
   const bool decoded = decodeZstdObject(object, expected, whole, &error);
   // In pieces the frame is taken or refused alike, with the same bytes.
   std::string pieces, piecesError;
   if(decodeZstdInPieces(object, expected, pieceBytes, pieces, piecesError) != decoded || pieces != whole) std::abort();
   if(!frameSizeError(object, expected).empty()) return 0;
   std::string into(std::size_t(expected), '\0');
   ContentHash digest;
   std::string text;
   const bool hashed = decodeFrameInto(object, into.data(), into.size(), &digest, text);
   // Both ways decode the same frame alike, and the digest taken on the way is the buffer's.
   if(decoded != hashed || (hashed && (into != whole || digest.hex() != sha256Hex(whole.data(), whole.size())))) std::abort();
   return 0;
}
