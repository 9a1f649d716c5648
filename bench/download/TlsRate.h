#pragma once
// What both download benchmarks compare the transfer with: the thread's CPU time, and Mbed TLS's
// own decryption of full 16 KiB records of a suite on this thread, in bytes per CPU second (0 when
// the suite is unknown or not an AEAD one): the most one connection's worker can take in.
#include <mbedtls/cipher.h>
#include <mbedtls/ssl_ciphersuites.h>

#include <cstddef>
#include <ctime>
#include <string>
#include <vector>

namespace BenchTls {

inline double ThreadCpuSeconds()
{
   timespec now{};
   clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
   return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

inline double TlsRecordBytesPerSecond(const std::string &suiteName)
{
   const mbedtls_ssl_ciphersuite_t *const suite = mbedtls_ssl_ciphersuite_from_string(suiteName.c_str());
   const mbedtls_cipher_info_t *const info = suite ? mbedtls_cipher_info_from_type(suite->cipher) : nullptr;
   if(!info) return 0;
   constexpr std::size_t Record = 16384, Tag = 16;
   constexpr int Records = 8192; // 128 MiB
   std::vector<unsigned char> key(info->key_bitlen / 8, 0x5a), iv(12, 0x17), aad(13, 0x03), plain(Record, 0x61);
   std::vector<unsigned char> sealed(Record + Tag), opened(Record);
   mbedtls_cipher_context_t context;
   mbedtls_cipher_init(&context);
   double rate = 0;
   std::size_t sealedLength = 0, openedLength = 0;
   if(mbedtls_cipher_setup(&context, info) == 0 && mbedtls_cipher_setkey(&context, key.data(), int(info->key_bitlen), MBEDTLS_ENCRYPT) == 0 &&
      mbedtls_cipher_auth_encrypt_ext(&context, iv.data(), iv.size(), aad.data(), aad.size(), plain.data(), Record, sealed.data(),
                                      sealed.size(), &sealedLength, Tag) == 0 &&
      mbedtls_cipher_setkey(&context, key.data(), int(info->key_bitlen), MBEDTLS_DECRYPT) == 0)
   {
      const double start = ThreadCpuSeconds();
      bool ok = true;
      for(int i = 0; i < Records && ok; ++i)
         ok = mbedtls_cipher_auth_decrypt_ext(&context, iv.data(), iv.size(), aad.data(), aad.size(), sealed.data(), sealedLength,
                                              opened.data(), opened.size(), &openedLength, Tag) == 0;
      const double used = ThreadCpuSeconds() - start;
      if(ok && used > 0) rate = double(Record) * Records / used;
   }
   mbedtls_cipher_free(&context);
   return rate;
}

} // namespace BenchTls
