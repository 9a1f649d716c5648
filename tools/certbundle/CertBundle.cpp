// Makes the block of trusted roots stored in the program: every certificate of a PEM bundle as a
// {u16 little-endian length, DER} record, the records compressed with the engine's LZ4 form, and
// a C++ source defining StoredCertificates over the block. The output appears only when complete.
// Usage: certbundle <bundle.pem> <output.cpp>
#include "File/Compress.h"
#include "File/File.h"
#include "Net/Tls.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// The engine linked into this tool stores no roots: this tool is what makes them.
const TG::CertificateBundle TG::StoredCertificates{nullptr, 0, 0, 0};

namespace {

using Bytes = std::vector<unsigned char>;

// The largest length the two-byte prefix can hold. A longer certificate would lose the high bits
// of its length, and everything after it would be split at the wrong places.
constexpr std::size_t MaxRecordBytes = 0xFFFF;

int Base64Value(char c)
{
   if(c >= 'A' && c <= 'Z') return c - 'A';
   if(c >= 'a' && c <= 'z') return c - 'a' + 26;
   if(c >= '0' && c <= '9') return c - '0' + 52;
   if(c == '+') return 62;
   if(c == '/') return 63;
   return -1;
}

// Padding may only end the text; anything else outside the alphabet is refused.
bool DecodeBase64(const std::string &text, Bytes &out)
{
   // Each character adds six bits at the low end, and a byte is taken off the top once eight are
   // waiting. For "TW" the values 19 and 22 make 1238 with 12 bits held; 1238 >> 4 is 77, the byte
   // 'M', and four bits stay for the next character. Older bits shifted out of the top have
   // already been written, so their loss does no harm.
   unsigned bits = 0;
   int      have = 0, padding = 0;
   for(const char c : text)
   {
      if(c == '=') { padding++; continue; }
      const int v = Base64Value(c);
      if(v < 0 || padding) return false;
      bits = bits << 6 | unsigned(v);
      have += 6;
      if(have >= 8) { have -= 8; out.push_back(static_cast<unsigned char>(bits >> have)); }
   }
   // Fewer than eight leftover bits are dropped, as after "TQ==", which gives one byte and four
   // spare bits. An empty body fails here.
   return padding <= 2 && !out.empty();
}

// Appends one DER block for each BEGIN/END pair and ignores text outside the pairs. The lines of a
// body are joined before decoding, so a group of four characters may span two lines. One bad
// certificate fails the whole bundle instead of being skipped.
bool ReadCertificates(const char *path, std::vector<Bytes> &certificates)
{
   std::ifstream in(path);
   if(!in) { std::fprintf(stderr, "certbundle: can't read %s\n", path); return false; }
   std::string line, body;
   bool        inside = false;
   for(int number = 1; std::getline(in, line); number++)
   {
      // getline leaves the carriage return of a CRLF file on the line; it would make the marker
      // comparisons fail and is no base64 character either.
      if(!line.empty() && line.back() == '\r') line.pop_back();
      if(line == "-----BEGIN CERTIFICATE-----") { inside = true; body.clear(); continue; }
      if(!inside) continue;
      if(line != "-----END CERTIFICATE-----") { body += line; continue; }
      inside = false;
      Bytes der;
      if(!DecodeBase64(body, der) || der.size() > MaxRecordBytes)
      {
         std::fprintf(stderr, "certbundle: %s:%d: the certificate ending here is not base64 of 1 to 65535 bytes\n", path, number);
         return false;
      }
      certificates.push_back(std::move(der));
   }
   if(inside) { std::fprintf(stderr, "certbundle: %s: the last certificate has no end line\n", path); return false; }
   if(certificates.empty()) { std::fprintf(stderr, "certbundle: %s holds no certificate\n", path); return false; }
   return true;
}

// Lays the records end to end with no count or terminator, so a reader finds each one only by the
// length before it. A certificate of 1000 bytes (0x03E8) starts with E8 03. The sizes were limited
// by ReadCertificates.
Bytes Records(const std::vector<Bytes> &certificates)
{
   Bytes records;
   for(const Bytes &der : certificates)
   {
      records.push_back(static_cast<unsigned char>(der.size()));
      records.push_back(static_cast<unsigned char>(der.size() >> 8));
      records.insert(records.end(), der.begin(), der.end());
   }
   return records;
}

// Compressed by the engine itself, and decompressed again to prove the block reads back whole.
bool CompressRecords(const Bytes &records, Bytes &block)
{
   TG::File src(records.data(), TG::Long(records.size())), dest;
   // Writing leaves the position at the end, so the file is rewound before its bytes are read out.
   if(!dest.writeMemBlocks(65536) || !TG::Compress(src, dest, TG::COMPRESSION_LZ4) || !dest.setPos(0)) return false;
   block.resize(std::size_t(dest.size()));
   if(!dest.get(block.data(), TG::Int(block.size()))) return false;

   TG::File packed(block.data(), TG::Long(block.size())), unpacked;
   if(!TG::Decompress(packed, unpacked, TG::COMPRESSION_LZ4, TG::Long(block.size()), TG::Long(records.size())) || !unpacked.setPos(0)) return false;
   Bytes back(records.size());
   return unpacked.get(back.data(), TG::Int(back.size())) && back == records;
}

// Writes beside the target and renames at the end, so a failure midway leaves an earlier output
// untouched. On failure the ".part" file may remain; main removes it.
bool WriteSource(const std::string &path, const char *input, const Bytes &block, std::size_t size, std::size_t count)
{
   const std::string temporary = path + ".part";
   {
      // The inner scope closes the stream before the rename; some platforms refuse to rename an
      // open file.
      std::ofstream out(temporary, std::ios::trunc);
      out << "// Made at build time by tools/certbundle from " << input << ".\n"
          << "#include \"Net/Tls.h\"\n\nnamespace TG {\nnamespace {\n\nconst Byte Block[] = {";
      char hex[8];
      for(std::size_t i = 0; i < block.size(); i++)
      {
         std::snprintf(hex, sizeof(hex), "0x%02X,", block[i]);
         out << (i % 16 ? "" : "\n") << hex;
      }
      // After the block come its compressed size, the size once decompressed and the number of
      // certificates, in the order in which the CertificateBundle is initialised.
      out << "\n};\n\n} // namespace\n\nconst CertificateBundle StoredCertificates{Block, " << block.size() << ", " << size
          << ", " << count << "};\n\n} // namespace TG\n";
      // The flush pushes buffered bytes out while an error can still be reported; the stream's
      // destructor would drop it silently.
      if(!out.flush()) { std::fprintf(stderr, "certbundle: can't write %s\n", temporary.c_str()); return false; }
   }
   std::error_code error;
   std::filesystem::rename(temporary, path, error);
   if(!error) return true;
   std::fprintf(stderr, "certbundle: can't rename %s: %s\n", temporary.c_str(), error.message().c_str());
   return false;
}

} // namespace

int main(int argc, char **argv)
{
   if(argc != 3) { std::fprintf(stderr, "usage: certbundle <bundle.pem> <output.cpp>\n"); return 2; }
   std::vector<Bytes> certificates;
   if(!ReadCertificates(argv[1], certificates)) return 1;
   const Bytes records = Records(certificates);
   Bytes block;
   // The byte counts are narrowed to TG::Int when the block is read back, so larger inputs are
   // refused before compression starts.
   if(records.size() > std::size_t(INT32_MAX) || !CompressRecords(records, block)) { std::fprintf(stderr, "certbundle: compression failed\n"); return 1; }
   if(!WriteSource(argv[2], argv[1], block, records.size(), certificates.size()))
   {
      // The run has already failed and its reason is printed, so an error from this cleanup is
      // ignored.
      std::error_code ignored;
      std::filesystem::remove(std::string(argv[2]) + ".part", ignored);
      return 1;
   }
   std::printf("certbundle: %zu roots, %zu bytes, %zu compressed\n", certificates.size(), records.size(), block.size());
   return 0;
}
