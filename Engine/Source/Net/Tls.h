#pragma once
// TLS client connections over the engine's Socket: the trusted roots stored in the program, the two
// shared client configurations (certificate verification required or optional), one connection's
// TLS context and the handshake step a download worker runs once per pass. TLS 1.2 only.
#include "Net/Socket.h"

struct mbedtls_ssl_context;

namespace TG {

struct CertificateBundle {               // one compressed block (LZ4) of {u16 little-endian length, DER} records
   CPtr data;
   Int  compressed;                      // bytes at data
   Int  size;                            // bytes once decompressed
   Int  count;                           // records
};
extern const CertificateBundle StoredCertificates; // generated at build time from the system's root store

// Loads the roots once per process (until ShutTls), and TG_TLS_TEST_CA's PEM certificates after
// them. False when the library's set-up fails: a later call tries again. A damaged block is fatal.
Bool LoadCertificates(const CertificateBundle &bundle = StoredCertificates);
Int  LoadedCertificates();               // certificates in the shared chain, 0 before loading
void ShutTls();                          // frees the shared state; no TLS context may outlive it

// Received bytes not yet handed to the library: the library asks for a record's header and then its
// body, so each socket read fills this block and the library's reads are served from it.
struct TlsReadAhead {
   Byte *data = nullptr;                 // engine heap, made on the first read
   Int   at = 0, end = 0;                // the bytes not yet handed over are [at, end)
   Bool  holds()const { return at < end; }
};
constexpr Int TlsReadAheadBytes = 262144; // above the socket's usual receive window on a fast link

struct TlsWire {                         // the I/O callbacks' context: its owner's socket and wire counters
   Socket       *socket;
   Long         *sent;                   // every byte on the wire, TLS records included
   Long         *received;
   TlsReadAhead *ahead = nullptr;        // set by setupTls: the connection's read-ahead block
};

enum TLS_HANDSHAKE : Byte {
   TLS_HANDSHAKE_MORE,                   // not finished: step again on the next pass
   TLS_HANDSHAKE_DONE,
   TLS_HANDSHAKE_FAILED,
};

enum TLS_IO : Int {                      // results of tlsSend and tlsReceive besides a byte count
   TLS_IO_WANT_READ  = -0x6900,          // the library's own values; a read time-out comes as this too
   TLS_IO_WANT_WRITE = -0x6880,
};                                       // any other negative value is the library's failure

struct SecureSocket {                    // a Socket and, for https, the TLS connection over it
   SecureSocket() = default;
   SecureSocket(const SecureSocket &) = delete;
   SecureSocket &operator=(const SecureSocket &) = delete;
  ~SecureSocket() { del(); }

   Bool          hasTls        ()const { return _tls != nullptr; }
   Bool          setupTls      (CChar8 *address, Bool optional, TlsWire &wire); // address: "host", "host:port" or with a path; wire must outlive the context
   TLS_HANDSHAKE handshake     (Bool optional, Bool &certificateNotVerified);  // one step; waits at most about 1 ms when not finished
   CChar8       *tlsVersion    ()const;  // "TLSv1.2" after the handshake, null without TLS
   CChar8       *tlsCipherSuite()const;  // the suite's name after the handshake, null without TLS
   Int           tlsSend       (CPtr data, Int size); // one library write: bytes, TLS_IO or a failure
   Int           tlsReceive    (Ptr  data, Int size); // one library read: bytes (0: the peer closed), TLS_IO or a failure
   Bool          tlsPending    ()const;  // the library or the read-ahead holds received bytes that the socket no longer shows
   void          delTLS        ();       // ends the TLS connection; the socket stays open
   void          del           ();       // delTLS, then the socket closed

   Socket               socket;
   mbedtls_ssl_context *_tls = nullptr;  // engine heap; null when there is none
   TlsReadAhead         _ahead;          // emptied with the TLS connection, freed with the socket
};

} // namespace TG
