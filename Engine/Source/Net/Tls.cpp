#include "Net/Tls.h"

#include "Application/Error.h"
#include "File/Compress.h"
#include "File/File.h"
#include "Memory/Mem.h"
#include "Misc/Log.h"
#include "Misc/Path.h"
#include "Misc/Str.h"
#include "Misc/Sync.h"
#include "Misc/Text.h"
#include "Platform/Platform.h"

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/net_sockets.h>
#include <mbedtls/ssl.h>
#include <mbedtls/x509_crt.h>
#include <psa/crypto.h>

#include <atomic>
#include <climits>
#include <cstring>

namespace TG {
namespace {

// TlsLock guards loading and shut-down of everything below it. Connections read the chain, the
// configurations and the generator without it: nothing changes them between the two, and the
// generator locks itself.
SyncLock                 TlsLock;
std::atomic<Bool>        CertificatesLoaded{false}; // set last, once everything below is ready
mbedtls_x509_crt         CertificateChain;
mbedtls_ssl_config       TlsConfigRequired;
mbedtls_ssl_config       TlsConfigOptional;
mbedtls_entropy_context  Entropy;
mbedtls_ctr_drbg_context Generator;                 // the handshakes' random numbers

constexpr Int MaxRecordBytes = 0xFFFF;

[[noreturn]] void CertificatesFatal(CChar8 *text, Int line)
{
   FatalExit(Str(text) + "\nFile: \"Engine\\Source\\Net\\Tls\"\nLine: " + line);
}

Int ChainLength()
{
   Int n = 0;
   for(const mbedtls_x509_crt *c = &CertificateChain; c && c->version; c = c->next) n++;
   return n;
}

mbedtls_x509_crt *ChainEnd()
{
   mbedtls_x509_crt *last = &CertificateChain;
   while(last->next) last = last->next;
   return last;
}

Bool SeedGenerator()
{
   static constexpr unsigned char Personal[] = "TG.Tls";
   mbedtls_entropy_init(&Entropy);
   mbedtls_ctr_drbg_init(&Generator);
   if(!mbedtls_ctr_drbg_seed(&Generator, mbedtls_entropy_func, &Entropy, Personal, sizeof(Personal) - 1)) return true;
   mbedtls_ctr_drbg_free(&Generator);
   mbedtls_entropy_free(&Entropy);
   return false;
}

// Each record is parsed from the chain's last certificate on, so appending never walks the chain.
void AppendRecords(File &records)
{
   Byte *der = AllocBytes(MaxRecordBytes);
   mbedtls_x509_crt *last = &CertificateChain;
   while(records.left() > 0)
   {
      const Int n = records.getUShort();                   // a short read leaves the missing bytes 0
      if(n == 0 || n > records.left()) CertificatesFatal("Invalid Certificate size", __LINE__);
      records.get(der, n);
      if(mbedtls_x509_crt_parse_der(last, der, size_t(n))) CertificatesFatal("Can't load Certificate", __LINE__);
      while(last->next) last = last->next;
   }
   MemFree(der);
}

void AppendStored(const CertificateBundle &bundle)
{
   File packed(bundle.data, bundle.compressed), records;
   if(!Decompress(packed, records, COMPRESSION_LZ4, bundle.compressed, bundle.size)) CertificatesFatal("Can't decompress Certificates", __LINE__);
   if(records.kind() != FILE_MEM) CertificatesFatal("Src should be FILE_MEM", __LINE__);
   records.setPos(0);
   AppendRecords(records);
}

// The whole file and a terminating 0, which the library's PEM parser asks for; null when unreadable.
Byte *ReadPem(const Str &name, Int &size)
{
   File f;
   if(!f.readStd(name) || f.size() <= 0 || f.size() >= INT_MAX) return nullptr;
   size = Int(f.size()) + 1;
   Byte *text = AllocBytes(size);
   if(!f.get(text, size - 1)) { MemFree(text); return nullptr; }
   text[size - 1] = 0;
   return text;
}

// Test roots reach the program only this way; the stored bundle stays as it is.
void AppendTestAuthorities()
{
   CChar8 *const file = Platform::GetEnv("TG_TLS_TEST_CA");
   if(!file || !*file) return;
   const Str name = FromUTF8(file);
   Str       line = Str("TG_TLS_TEST_CA \"") + name + "\": ";
   Int       size = 0;
   Byte     *text = ReadPem(name, size);
   if(!text) { LogLine(line + "can't be read"); return; }
   const Int before = ChainLength();
   const int result = mbedtls_x509_crt_parse(ChainEnd(), text, size_t(size));
   MemFree(text);
   line += "test certificates added: ";
   line += ChainLength() - before;
   if(result) line += ", the rest can't be read";
   LogLine(line);
}

Bool SetUpConfig(mbedtls_ssl_config &config, int authMode)
{
   if(mbedtls_ssl_config_defaults(&config, MBEDTLS_SSL_IS_CLIENT, MBEDTLS_SSL_TRANSPORT_STREAM, MBEDTLS_SSL_PRESET_DEFAULT)) return false;
   mbedtls_ssl_conf_min_version(&config, MBEDTLS_SSL_MAJOR_VERSION_3, MBEDTLS_SSL_MINOR_VERSION_3);
   mbedtls_ssl_conf_max_version(&config, MBEDTLS_SSL_MAJOR_VERSION_3, MBEDTLS_SSL_MINOR_VERSION_3);
   // A read that finds nothing gives up after 1 ms, so a worker never blocks in the library and
   // sees its stop request between passes.
   mbedtls_ssl_conf_read_timeout(&config, 1);
   mbedtls_ssl_conf_authmode(&config, authMode);
   mbedtls_ssl_conf_ca_chain(&config, &CertificateChain, nullptr);
   mbedtls_ssl_conf_session_tickets(&config, MBEDTLS_SSL_SESSION_TICKETS_DISABLED);
   mbedtls_ssl_conf_rng(&config, mbedtls_ctr_drbg_random, &Generator);
   return true;
}

void FreeShared()
{
   mbedtls_ssl_config_free(&TlsConfigOptional);
   mbedtls_ssl_config_free(&TlsConfigRequired);
   mbedtls_x509_crt_free(&CertificateChain);
   mbedtls_ctr_drbg_free(&Generator);
   mbedtls_entropy_free(&Entropy);
}

Int ClampSize(size_t n) { return n > size_t(INT_MAX) ? INT_MAX : Int(n); }

int WireSend(void *context, const unsigned char *data, size_t n)
{
   TlsWire  &wire = *static_cast<TlsWire *>(context);
   const Int sent = wire.socket->send(data, ClampSize(n));
   if(sent == Platform::SOCKET_IO_WAIT) return MBEDTLS_ERR_SSL_WANT_WRITE;
   if(sent < 0) return MBEDTLS_ERR_NET_SEND_FAILED;
   *wire.sent += sent;
   return sent;
}

int WireResult(TlsWire &wire, Int received)
{
   if(received == Platform::SOCKET_IO_WAIT) return MBEDTLS_ERR_SSL_WANT_READ;
   if(received < 0) return MBEDTLS_ERR_NET_RECV_FAILED;
   *wire.received += received;
   return received;                                        // 0: the peer closed
}

// Served from the read-ahead while it holds bytes; otherwise one socket read of as much as the
// block takes (a request at least as large goes straight to the caller's buffer).
int WireReceive(void *context, unsigned char *buffer, size_t n)
{
   TlsWire     &wire  = *static_cast<TlsWire *>(context);
   const Int    want  = ClampSize(n);
   TlsReadAhead *const ahead = wire.ahead;
   if(!ahead || (want >= TlsReadAheadBytes && !ahead->holds())) return WireResult(wire, wire.socket->receive(buffer, want));
   if(!ahead->holds())
   {
      Ptr block = ahead->data;
      if(!block && !MemTryRealloc(block, TlsReadAheadBytes)) return WireResult(wire, wire.socket->receive(buffer, want));
      ahead->data = static_cast<Byte *>(block);
      const int r = WireResult(wire, wire.socket->receive(ahead->data, TlsReadAheadBytes));
      if(r <= 0) return r;
      ahead->at = 0;
      ahead->end = r;
   }
   const Int part = want < ahead->end - ahead->at ? want : ahead->end - ahead->at;
   std::memcpy(buffer, ahead->data + ahead->at, size_t(part));
   ahead->at += part;
   return part;
}

// While data flows the read is tried first and the wait skipped; only an empty socket is waited on.
int WireReceiveWithin(void *context, unsigned char *buffer, size_t n, uint32_t ms)
{
   const int now = WireReceive(context, buffer, n);
   if(now != MBEDTLS_ERR_SSL_WANT_READ) return now;
   const Int wait = ms == 0 || ms > uint32_t(INT_MAX) ? INT_MAX : Int(ms); // 0 is the library's "no limit"
   if(!static_cast<TlsWire *>(context)->socket->waitRead(wait)) return MBEDTLS_ERR_SSL_TIMEOUT;
   return WireReceive(context, buffer, n);
}

// The host the certificate must name: the address up to its first separator, without a port.
CChar8 *HostOf(CChar8 *address, Char8 (&buffer)[PathBufferUnits])
{
   Char8 *const host = PathFirstComponent(address, buffer);
   host[std::strcspn(host, ":?")] = 0;
   return host;
}

} // namespace

Bool LoadCertificates(const CertificateBundle &bundle)
{
   if(CertificatesLoaded.load(std::memory_order_acquire)) return true;
   ScopedSyncLock lock(TlsLock);
   if(CertificatesLoaded.load(std::memory_order_relaxed)) return true;
   if(psa_crypto_init() != PSA_SUCCESS || !SeedGenerator()) return false;
   mbedtls_x509_crt_init(&CertificateChain);
   mbedtls_ssl_config_init(&TlsConfigRequired);
   mbedtls_ssl_config_init(&TlsConfigOptional);
   AppendStored(bundle);
   AppendTestAuthorities();
   if(!SetUpConfig(TlsConfigRequired, MBEDTLS_SSL_VERIFY_REQUIRED) || !SetUpConfig(TlsConfigOptional, MBEDTLS_SSL_VERIFY_OPTIONAL))
   {
      FreeShared();
      return false;
   }
   CertificatesLoaded.store(true, std::memory_order_release);
   return true;
}

Int LoadedCertificates()
{
   ScopedSyncLock lock(TlsLock);
   return CertificatesLoaded.load(std::memory_order_relaxed) ? ChainLength() : 0;
}

void ShutTls()
{
   ScopedSyncLock lock(TlsLock);
   if(CertificatesLoaded.load(std::memory_order_relaxed))
   {
      CertificatesLoaded.store(false, std::memory_order_relaxed);
      FreeShared();
   }
   mbedtls_psa_crypto_free();
}

Bool SecureSocket::setupTls(CChar8 *address, Bool optional, TlsWire &wire)
{
   delTLS();
   if(!LoadCertificates()) return false;
   _tls = static_cast<mbedtls_ssl_context *>(MemAlloc(sizeof(mbedtls_ssl_context)));
   mbedtls_ssl_init(_tls);
   Char8 host[PathBufferUnits];
   if(mbedtls_ssl_setup(_tls, optional ? &TlsConfigOptional : &TlsConfigRequired) || mbedtls_ssl_set_hostname(_tls, HostOf(address, host)))
   {
      delTLS();
      return false;
   }
   _ahead.at = _ahead.end = 0;
   wire.ahead = &_ahead;
   mbedtls_ssl_set_bio(_tls, &wire, WireSend, WireReceive, WireReceiveWithin);
   return true;
}

TLS_HANDSHAKE SecureSocket::handshake(Bool optional, Bool &certificateNotVerified)
{
   if(!_tls) return TLS_HANDSHAKE_FAILED;
   switch(mbedtls_ssl_handshake(_tls))
   {
      case MBEDTLS_ERR_SSL_WANT_READ :
      case MBEDTLS_ERR_SSL_TIMEOUT   : socket.waitRead(1); return TLS_HANDSHAKE_MORE;
      case MBEDTLS_ERR_SSL_WANT_WRITE: socket.writable();  return TLS_HANDSHAKE_MORE;
      // The library gives this only when it stopped the handshake: with optional verification an
      // unverified certificate comes back as 0 and a verify result, below.
      case MBEDTLS_ERR_X509_CERT_VERIFY_FAILED: certificateNotVerified = true; return TLS_HANDSHAKE_FAILED;
      case 0: break;
      default: return TLS_HANDSHAKE_FAILED;
   }
   if(!mbedtls_ssl_get_verify_result(_tls)) return TLS_HANDSHAKE_DONE;
   certificateNotVerified = true;
   return optional ? TLS_HANDSHAKE_DONE : TLS_HANDSHAKE_FAILED;
}

CChar8 *SecureSocket::tlsVersion()const { return _tls ? mbedtls_ssl_get_version(_tls) : nullptr; }

CChar8 *SecureSocket::tlsCipherSuite()const { return _tls ? mbedtls_ssl_get_ciphersuite(_tls) : nullptr; }

namespace {
Int TlsResult(int result)
{
   if(result == MBEDTLS_ERR_SSL_WANT_READ || result == MBEDTLS_ERR_SSL_TIMEOUT) return TLS_IO_WANT_READ;
   if(result == MBEDTLS_ERR_SSL_WANT_WRITE) return TLS_IO_WANT_WRITE;
   return result;
}
static_assert(TLS_IO_WANT_READ == MBEDTLS_ERR_SSL_WANT_READ && TLS_IO_WANT_WRITE == MBEDTLS_ERR_SSL_WANT_WRITE);
} // namespace

Int SecureSocket::tlsSend(CPtr data, Int size) { return TlsResult(mbedtls_ssl_write(_tls, static_cast<const unsigned char *>(data), size_t(size))); }

Int SecureSocket::tlsReceive(Ptr data, Int size) { return TlsResult(mbedtls_ssl_read(_tls, static_cast<unsigned char *>(data), size_t(size))); }

// Decrypted bytes, or a whole record already read from the socket, never show up in a wait on it.
Bool SecureSocket::tlsPending()const
{
   return _tls && (_ahead.holds() || mbedtls_ssl_get_bytes_avail(_tls) > 0 || mbedtls_ssl_check_pending(_tls));
}

void SecureSocket::delTLS()
{
   if(!_tls) return;
   mbedtls_ssl_close_notify(_tls);
   mbedtls_ssl_free(_tls);
   MemFree(_tls);
   _ahead.at = _ahead.end = 0;                             // what was read ahead belongs to that connection
}

void SecureSocket::del()
{
   delTLS();
   socket.del();
   MemFree(_ahead.data);
}

} // namespace TG
