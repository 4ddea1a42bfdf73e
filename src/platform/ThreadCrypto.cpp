/*
 * Frees the calling thread's OpenSSL state through OPENSSL_thread_stop.
 */
#include "ThreadCrypto.h"

#include <openssl/crypto.h>

void hv::ReleaseThreadCryptoState() { OPENSSL_thread_stop(); }
