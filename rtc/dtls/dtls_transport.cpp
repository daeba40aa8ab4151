/*
 * Runs the server side of a DTLS 1.2 connection and derives SRTP keys from its handshake. After
 * DtlsSetup, DtlsInput queues datagrams and DtlsHandshakeStep drives mbedTLS, which fetches input
 * through DtlsBioRecv and sends through DtlsBioSend; DtlsTimerStep covers retransmission. Keys are
 * handed out once the peer's fingerprint and the SRTP profile have matched, and DtlsRead and
 * DtlsWrite then carry application data. A failure sets a flag that stops the connection until the
 * next DtlsSetup. Nothing here locks, so calls on one context must not overlap.
 */
#define MBEDTLS_ALLOW_PRIVATE_ACCESS
#include "rtc/dtls/dtls_transport.h"

#include "rtc/crypto/crypto_backend.h"
#include "rtc/dtls/dtls_certificate.h"
#include "rtc/dtls/dtls_client_hello.h"

#include <mbedtls/ssl.h>
#include <mbedtls/timing.h>

#include <cctype>
#include <cstring>
#include <new>

namespace {

constexpr std::size_t kRingSlots = 32;
constexpr std::size_t kMasterSecretBytes = 48;
constexpr std::size_t kRandomBytes = 32;
// RFC 5764 section 4.2: two 16-byte keys and two 14-byte salts.
constexpr std::size_t kExportedKeyingBytes = 2 * kSrtpMasterKeySaltBytes;
constexpr char kExporterLabel[] = "EXTRACTOR-dtls_srtp";
// RFC 6347 section 4.2.4.1: start at a quarter second, back off up to 16 s.
constexpr std::uint32_t kHandshakeTimeoutMinMs = 250;
// mbedTLS doubles the delay after each resend, 250, 500, 1000 and so on to 16000, and then gives
// up with a timeout, which DtlsHandshakeStep reports as -2.
constexpr std::uint32_t kHandshakeTimeoutMaxMs = 16000;

// The rebuilt ClientHello is handed to mbedTLS as one record, so it must fit the input buffer.
static_assert(kMaxClientHelloBytes + kDtlsHandshakeHeaderBytes <= MBEDTLS_SSL_IN_CONTENT_LEN);
static_assert(kDtlsMaxWriteBytes <= MBEDTLS_SSL_OUT_CONTENT_LEN);

// mbedTLS keeps the pointer and reads up to the UNSET entry, so the list must outlive the
// configuration.
const mbedtls_ssl_srtp_profile kSrtpProfiles[] = {MBEDTLS_TLS_SRTP_AES128_CM_HMAC_SHA1_80, MBEDTLS_TLS_SRTP_UNSET};

struct RingSlot {
  std::uint8_t data[kDtlsMaxDatagramBytes];
  std::uint32_t length;
};

}  // namespace

// mbedTLS holds pointers to the members and to the context itself, so a context must not be copied
// or moved after setup.
struct DtlsContext {
  mbedtls_pk_context ownKey;
  mbedtls_x509_crt ownCertificate;
  mbedtls_ssl_config config;
  mbedtls_ssl_context ssl;
  mbedtls_timing_delay_context timer;
  char ownFingerprint[kFingerprintChars + 1];
  // Stored in upper case, empty when the caller gave none.
  char expectedFingerprint[kFingerprintChars + 1];
  std::int32_t configured;
  std::int32_t isServer;
  std::int32_t handshakeDone;
  std::int32_t failed;
  DtlsTransmitFn transmit;
  void* transmitUserData;
  RingSlot ring[kRingSlots];
  // Both indexes count up without being reduced; their difference is the number of queued
  // datagrams, and equal values mean an empty ring. The slot is the index modulo 32, which stays
  // consistent when the 32-bit counters wrap because 32 divides 2^32.
  std::uint32_t ringWrite;
  std::uint32_t ringRead;
  DtlsClientHelloBuffer* clientHello;
  std::uint8_t pendingWrite[kDtlsMaxWriteBytes];
  // Nonzero while mbedTLS still owes the sending of the packet in pendingWrite.
  std::size_t pendingLength;
  std::uint8_t masterSecret[kMasterSecretBytes];
  std::uint8_t clientRandom[kRandomBytes];
  std::uint8_t serverRandom[kRandomBytes];
  std::int32_t prfType;
  std::int32_t keysExported;
};

namespace {

void WipeExportedSecret(DtlsContext* c) {
  SecureZero(c->masterSecret, sizeof(c->masterSecret));
  SecureZero(c->clientRandom, sizeof(c->clientRandom));
  SecureZero(c->serverRandom, sizeof(c->serverRandom));
  c->keysExported = 0;
}

void FreeClientHello(DtlsContext* c) {
  delete c->clientHello;
  c->clientHello = nullptr;
}

void ClearPending(DtlsContext* c) {
  SecureZero(c->pendingWrite, c->pendingLength);
  c->pendingLength = 0;
}

// Returns the code it is given, so a caller can record the failure and return in one statement.
int FailHandshake(DtlsContext* c, int code) {
  c->failed = 1;
  WipeExportedSecret(c);
  return code;
}

// Affects this connection only; SRTP keys already given to the caller are not touched.
void FailRecordLayer(DtlsContext* c) {
  c->failed = 1;
  c->handshakeDone = 0;
}

bool Usable(const DtlsContext* c) { return c != nullptr && c->configured != 0 && c->failed == 0; }
bool Established(const DtlsContext* c) { return Usable(c) && c->handshakeDone != 0; }

bool WouldBlock(int ret) { return ret == MBEDTLS_ERR_SSL_WANT_READ || ret == MBEDTLS_ERR_SSL_WANT_WRITE; }

int DtlsBioSend(void* context, const unsigned char* data, size_t length) {
  auto* c = static_cast<DtlsContext*>(context);
  if (c == nullptr || c->transmit == nullptr) return MBEDTLS_ERR_SSL_INTERNAL_ERROR;
  int sent = c->transmit(c->transmitUserData, data, length);
  // A negative result from transmit becomes WANT_WRITE, so mbedTLS keeps the record for another
  // attempt and the session goes on.
  return sent < 0 ? MBEDTLS_ERR_SSL_WANT_WRITE : sent;
}

int DtlsBioRecv(void* context, unsigned char* buffer, size_t length) {
  auto* c = static_cast<DtlsContext*>(context);
  // A rebuilt ClientHello is served ahead of the ring and freed at once, so it is delivered a
  // single time.
  if (c->clientHello != nullptr && c->clientHello->complete != 0) {
    std::size_t n = c->clientHello->recordLength < length ? c->clientHello->recordLength : length;
    std::memcpy(buffer, c->clientHello->record, n);
    FreeClientHello(c);
    return static_cast<int>(n);
  }
  // WANT_READ makes mbedTLS return to the caller when the queue is empty, so a step doesn't wait
  // for the network.
  if (c->ringRead == c->ringWrite) return MBEDTLS_ERR_SSL_WANT_READ;
  const RingSlot& slot = c->ring[c->ringRead % kRingSlots];
  // One call delivers one datagram, because mbedTLS relies on datagram boundaries in DTLS.
  std::size_t n = slot.length < length ? slot.length : length;
  std::memcpy(buffer, slot.data, n);
  ++c->ringRead;
  return static_cast<int>(n);
}

// mbedTLS calls this from within mbedtls_ssl_handshake. The values are copied because the pointers
// are not valid after the callback.
void DtlsOnExportKeys(void* context, mbedtls_ssl_key_export_type type, const unsigned char* secret,
                      size_t secretLength, const unsigned char clientRandom[32], const unsigned char serverRandom[32],
                      mbedtls_tls_prf_types prfType) {
  auto* c = static_cast<DtlsContext*>(context);
  // Any other secret is ignored; keysExported then stays 0 and the handshake step ends with -6.
  if (type != MBEDTLS_SSL_KEY_EXPORT_TLS12_MASTER_SECRET || secretLength != kMasterSecretBytes) return;
  std::memcpy(c->masterSecret, secret, kMasterSecretBytes);
  std::memcpy(c->clientRandom, clientRandom, kRandomBytes);
  std::memcpy(c->serverRandom, serverRandom, kRandomBytes);
  c->prfType = prfType;
  c->keysExported = 1;
}

// RFC 5705 section 4 with no context: PRF(master_secret, label, client_random + server_random).
// The randoms and the master secret are wiped in any case.
bool ExportSrtpKeyingMaterial(DtlsContext* c, std::uint8_t out[kExportedKeyingBytes]) {
  std::uint8_t seed[2 * kRandomBytes];
  // The client's random must come first: both ends have to feed the PRF the same seed to get the
  // same keys.
  std::memcpy(seed, c->clientRandom, kRandomBytes);
  std::memcpy(seed + kRandomBytes, c->serverRandom, kRandomBytes);
  // With another PRF the call is skipped, out stays unwritten and the handshake step returns -7.
  bool ok = c->prfType == MBEDTLS_SSL_TLS_PRF_SHA256 &&
            mbedtls_ssl_tls_prf(MBEDTLS_SSL_TLS_PRF_SHA256, c->masterSecret, kMasterSecretBytes, kExporterLabel, seed,
                                sizeof(seed), out, kExportedKeyingBytes) == 0;
  SecureZero(seed, sizeof(seed));
  WipeExportedSecret(c);
  return ok;
}

// RFC 5764 section 4.2: client key, server key, client salt, server salt. The host is the server.
void SplitKeyingMaterial(const std::uint8_t material[kExportedKeyingBytes], RtcSrtpKeys* keys) {
  // The offsets are client key 0 to 15, server key 16 to 31, client salt 32 to 45 and server salt
  // 46 to 59. The server's half protects what the host sends, so it becomes the local pair.
  const std::uint8_t* clientKey = material;
  const std::uint8_t* serverKey = material + kSrtpMasterKeyBytes;
  const std::uint8_t* clientSalt = material + 2 * kSrtpMasterKeyBytes;
  const std::uint8_t* serverSalt = clientSalt + kSrtpMasterSaltBytes;
  keys->profile = kSrtpProfileAes128CmSha1_80;
  std::memcpy(keys->localMasterKeySalt, serverKey, kSrtpMasterKeyBytes);
  std::memcpy(keys->localMasterKeySalt + kSrtpMasterKeyBytes, serverSalt, kSrtpMasterSaltBytes);
  keys->localMasterKeySaltLength = kSrtpMasterKeySaltBytes;
  std::memcpy(keys->remoteMasterKeySalt, clientKey, kSrtpMasterKeyBytes);
  std::memcpy(keys->remoteMasterKeySalt + kSrtpMasterKeyBytes, clientSalt, kSrtpMasterSaltBytes);
  keys->remoteMasterKeySaltLength = kSrtpMasterKeySaltBytes;
}

// Keeps the key, the certificate and the fingerprint, so a fingerprint already sent to the peer
// still holds. The session is freed before the configuration it points to.
void ResetSsl(DtlsContext* c) {
  mbedtls_ssl_free(&c->ssl);
  mbedtls_ssl_config_free(&c->config);
  mbedtls_ssl_init(&c->ssl);
  mbedtls_ssl_config_init(&c->config);
  c->configured = 0;
  c->handshakeDone = 0;
  c->failed = 0;
  c->ringRead = c->ringWrite = 0;
}

int ConfigureServer(DtlsContext* c) {
  mbedtls_ssl_config* conf = &c->config;
  if (mbedtls_ssl_config_defaults(conf, MBEDTLS_SSL_IS_SERVER, MBEDTLS_SSL_TRANSPORT_DATAGRAM,
                                  MBEDTLS_SSL_PRESET_DEFAULT) != 0)
    return -1;
  mbedtls_ssl_conf_min_tls_version(conf, MBEDTLS_SSL_VERSION_TLS1_2);
  mbedtls_ssl_conf_max_tls_version(conf, MBEDTLS_SSL_VERSION_TLS1_2);
  mbedtls_ssl_conf_rng(conf, CngRandom, nullptr);
  // The browser's certificate is self-signed: mbedTLS requests and keeps it, and the offer's
  // fingerprint decides (RFC 8122 section 5).
  mbedtls_ssl_conf_authmode(conf, MBEDTLS_SSL_VERIFY_OPTIONAL);
  mbedtls_ssl_conf_handshake_timeout(conf, kHandshakeTimeoutMinMs, kHandshakeTimeoutMaxMs);
  if (mbedtls_ssl_conf_own_cert(conf, &c->ownCertificate, &c->ownKey) != 0) return -1;
  if (mbedtls_ssl_conf_dtls_srtp_protection_profiles(conf, kSrtpProfiles) != 0) return -1;
  // The configuration must be complete here, because it must not be changed once a session uses
  // it.
  if (mbedtls_ssl_setup(&c->ssl, conf) != 0) return -1;
  mbedtls_ssl_set_mtu(&c->ssl, kDtlsMtuBytes);
  // The final null is the receive function with a timeout, not needed as DtlsBioRecv returns at
  // once.
  mbedtls_ssl_set_bio(&c->ssl, c, DtlsBioSend, DtlsBioRecv, nullptr);
  // mbedTLS refuses a DTLS handshake without timer callbacks. DtlsTimerStep reads the same timer.
  mbedtls_ssl_set_timer_cb(&c->ssl, &c->timer, mbedtls_timing_set_delay, mbedtls_timing_get_delay);
  mbedtls_ssl_set_export_keys_cb(&c->ssl, DtlsOnExportKeys, c);
  return 0;
}

}  // namespace

DtlsContext* DtlsContextCreate() {
  auto* c = new (std::nothrow) DtlsContext();
  if (c == nullptr) return nullptr;
  // The mbedTLS members are initialised before anything can fail, so DtlsContextFree can release
  // them on the error path.
  mbedtls_pk_init(&c->ownKey);
  mbedtls_x509_crt_init(&c->ownCertificate);
  mbedtls_ssl_config_init(&c->config);
  mbedtls_ssl_init(&c->ssl);
  if (!MakeSelfSignedCertificate(&c->ownKey, &c->ownCertificate) ||
      !FormatCertFingerprint(c->ownCertificate.raw.p, c->ownCertificate.raw.len, c->ownFingerprint)) {
    DtlsContextFree(c);
    return nullptr;
  }
  return c;
}

void DtlsContextFree(DtlsContext* c) {
  if (c == nullptr) return;
  WipeExportedSecret(c);
  ClearPending(c);
  FreeClientHello(c);
  mbedtls_ssl_free(&c->ssl);
  mbedtls_ssl_config_free(&c->config);
  mbedtls_x509_crt_free(&c->ownCertificate);
  mbedtls_pk_free(&c->ownKey);
  delete c;
}

// The text belongs to the context and is gone after DtlsContextFree.
const char* DtlsGetFingerprint(const DtlsContext* c) { return c == nullptr ? "" : c->ownFingerprint; }

int DtlsSetup(DtlsContext* c, int isServer, const char* expectedFingerprint, DtlsTransmitFn transmit,
              void* transmitUserData) {
  if (c == nullptr) return -1;
  if (c->configured != 0) ResetSsl(c);
  WipeExportedSecret(c);
  ClearPending(c);
  FreeClientHello(c);
  c->isServer = isServer != 0 ? 1 : 0;
  c->transmit = transmit;
  c->transmitUserData = transmitUserData;
  std::size_t n = 0;
  // FormatCertFingerprint writes upper-case hex and the later comparison is exact, hence the
  // conversion. With a null or empty fingerprint the handshake ends with -4.
  if (expectedFingerprint != nullptr) {
    for (; n < kFingerprintChars && expectedFingerprint[n] != '\0'; ++n)
      c->expectedFingerprint[n] = static_cast<char>(std::toupper(static_cast<unsigned char>(expectedFingerprint[n])));
  }
  c->expectedFingerprint[n] = '\0';
  if (c->isServer == 0) return -1;  // the host is always the DTLS server
  if (ConfigureServer(c) != 0) return -1;
  c->configured = 1;
  return 0;
}

// Returns 1 once per setup, with keys filled in; 0 while more input is needed or when already
// done; a negative value on failure. After -2 to -7 the context stays failed, while -1 means an
// unusable context or null keys.
int DtlsHandshakeStep(DtlsContext* c, RtcSrtpKeys* keys) {
  if (!Usable(c) || keys == nullptr) return -1;
  if (c->handshakeDone != 0) return 0;
  int ret = mbedtls_ssl_handshake(&c->ssl);
  if (WouldBlock(ret)) return 0;
  if (ret != 0) return FailHandshake(c, -2);
  const mbedtls_x509_crt* peer = mbedtls_ssl_get_peer_cert(&c->ssl);
  // Optional verification lets a client finish without sending a certificate, so that case is
  // refused here.
  if (peer == nullptr) return FailHandshake(c, -3);
  char peerFingerprint[kFingerprintChars + 1];
  // The empty string is tested first, so a missing fingerprint matches no certificate.
  if (c->expectedFingerprint[0] == '\0' || !FormatCertFingerprint(peer->raw.p, peer->raw.len, peerFingerprint) ||
      std::strcmp(peerFingerprint, c->expectedFingerprint) != 0)
    return FailHandshake(c, -4);
  mbedtls_dtls_srtp_info srtp;
  mbedtls_ssl_get_dtls_srtp_negotiation_result(&c->ssl, &srtp);
  // Also catches a client that did not offer use_srtp, since no profile is chosen then.
  if (srtp.chosen_dtls_srtp_profile != MBEDTLS_TLS_SRTP_AES128_CM_HMAC_SHA1_80) return FailHandshake(c, -5);
  if (c->keysExported == 0) return FailHandshake(c, -6);
  std::uint8_t material[kExportedKeyingBytes];
  if (!ExportSrtpKeyingMaterial(c, material)) {
    SecureZero(material, sizeof(material));
    return FailHandshake(c, -7);
  }
  // keys is written only after the checks have passed, so a failed handshake leaves it as it was.
  SplitKeyingMaterial(material, keys);
  SecureZero(material, sizeof(material));
  c->handshakeDone = 1;
  return 1;
}

int DtlsInput(DtlsContext* c, const std::uint8_t* datagram, std::size_t length, RtcSrtpKeys* keys) {
  if (!Usable(c) || datagram == nullptr) return -1;
  if (length == 0 || length > kDtlsMaxDatagramBytes) return 0;
  // Fragments matter only during the handshake, and a datagram under 13 + 12 = 25 bytes can't hold
  // one.
  if (c->isServer != 0 && c->handshakeDone == 0 && length >= kDtlsRecordHeaderBytes + kDtlsHandshakeHeaderBytes) {
    int reassembly = ReassembleClientHello(&c->clientHello, datagram, length);
    if (reassembly == 1) return 0;
    // The complete record stays in clientHello, not in the ring; DtlsBioRecv picks it up during
    // this step.
    if (reassembly == 2) return DtlsHandshakeStep(c, keys);
  }
  // The unsigned difference is right across the wrap too: ringWrite 2 and ringRead 4,294,967,266
  // give 32, a full ring.
  if (c->ringWrite - c->ringRead >= kRingSlots) ++c->ringRead;  // full: the oldest goes
  RingSlot& slot = c->ring[c->ringWrite % kRingSlots];
  std::memcpy(slot.data, datagram, length);
  slot.length = static_cast<std::uint32_t>(length);
  ++c->ringWrite;
  // 2 tells the caller that input is waiting for DtlsRead, which takes it out of the ring.
  if (c->handshakeDone != 0) return 2;
  return DtlsHandshakeStep(c, keys);
}

// Meant to be called repeatedly while the handshake runs, as nothing else here notices lost
// packets. The result can be that of a full handshake step, including 1 with keys filled in.
int DtlsTimerStep(DtlsContext* c, RtcSrtpKeys* keys) {
  if (!Usable(c) || c->handshakeDone != 0) return 0;
  // 2: the final delay expired, the flight is due again.
  if (mbedtls_timing_get_delay(&c->timer) != 2) return 0;
  return DtlsHandshakeStep(c, keys);
}

// Returns the bytes read, 0 when nothing is ready, -10 when the peer closed, -11 on another error
// and -1 for an unusable call. After -10 or -11 a new DtlsSetup is needed.
int DtlsRead(DtlsContext* c, std::uint8_t* buffer, std::size_t capacity) {
  if (!Established(c) || buffer == nullptr || capacity == 0) return -1;
  int ret = mbedtls_ssl_read(&c->ssl, buffer, capacity);
  if (ret > 0) return ret;
  if (ret == 0 || WouldBlock(ret)) return 0;
  FailRecordLayer(c);
  return ret == MBEDTLS_ERR_SSL_PEER_CLOSE_NOTIFY ? -10 : -11;
}

// 1 means nothing is left to send, 0 that sending is still blocked, and -1 that the connection is
// unusable.
int DtlsFlushPending(DtlsContext* c) {
  if (!Established(c)) return -1;
  if (c->pendingLength == 0) return 1;
  // After WANT_WRITE mbedTLS must be called again with the same data.
  int ret = mbedtls_ssl_write(&c->ssl, c->pendingWrite, c->pendingLength);
  if (ret > 0) {
    ClearPending(c);
    return 1;
  }
  if (WouldBlock(ret)) return 0;
  ClearPending(c);
  FailRecordLayer(c);
  return -1;
}

int DtlsWrite(DtlsContext* c, const std::uint8_t* packet, std::size_t length) {
  if (!Established(c) || packet == nullptr || length == 0) return -1;
  // An earlier packet goes first, which keeps the order and frees the buffer. On 0 the new packet
  // was not taken and the caller may offer it again.
  int flushed = DtlsFlushPending(c);
  if (flushed <= 0) return flushed;
  // This limit also keeps the copy within pendingWrite.
  if (length > DtlsMaxWritePayload(c)) return -1;
  std::memcpy(c->pendingWrite, packet, length);
  c->pendingLength = length;
  int ret = mbedtls_ssl_write(&c->ssl, c->pendingWrite, length);
  if (ret > 0) {
    ClearPending(c);
    return ret;
  }
  // Reported as accepted because the copy is kept: DtlsFlushPending finishes it, and the caller
  // must not send the packet again.
  if (WouldBlock(ret)) return static_cast<int>(length);
  ClearPending(c);
  // BAD_INPUT_DATA rejects this packet alone, so the session stays usable.
  if (ret != MBEDTLS_ERR_SSL_BAD_INPUT_DATA) FailRecordLayer(c);
  return -1;
}

// Looks at the ring only. The rest of a record larger than the DtlsRead buffer waits inside
// mbedTLS and isn't counted.
bool DtlsHasQueuedInput(const DtlsContext* c) { return c != nullptr && c->ringRead != c->ringWrite; }

// The smaller of mbedTLS's current record payload and the pendingWrite buffer; 0 until the
// handshake is done.
std::size_t DtlsMaxWritePayload(const DtlsContext* c) {
  if (!Established(c)) return 0;
  int payload = mbedtls_ssl_get_max_out_record_payload(&c->ssl);
  if (payload <= 0) return 0;
  return static_cast<std::size_t>(payload) < kDtlsMaxWriteBytes ? static_cast<std::size_t>(payload)
                                                                 : kDtlsMaxWriteBytes;
}
