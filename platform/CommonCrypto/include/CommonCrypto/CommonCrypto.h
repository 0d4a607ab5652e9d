// The platform's crypto library: digests, keyed hashes and AES-256-CBC, all over OpenSSL.
//
//   #include "CommonCrypto/CommonCrypto.h"
//   unsigned char md[CC_SHA1_DIGEST_LENGTH];  CC_SHA1(bytes, length, md);
#pragma once

#include "CommonCrypto/CommonCryptor.h"
#include "CommonCrypto/CommonDigest.h"
#include "CommonCrypto/CommonHMAC.h"
