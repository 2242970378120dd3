// The system's cryptography library (libcrypto), loaded the first time one of these calls needs it rather
// than with the program. Only the settings lock's password hashing uses it, and loaded with the program
// the library keeps about 1.5 MB resident (its relocated tables) in every run, sliced or not.
#pragma once

#include <cstddef>
#include <string_view>

// Derives `key_bytes` bytes of key into `key` from `password` and `salt` with PBKDF2-HMAC-SHA256 over
// `rounds` rounds. False when the library cannot be loaded or the derivation fails.
bool crypto_derive_key(std::string_view password, std::string_view salt, int rounds, unsigned char* key,
                       size_t key_bytes);

// Fills `bytes` with `count` random bytes fit for a salt. False when the library cannot be loaded or has
// no randomness to give.
bool crypto_random_bytes(unsigned char* bytes, size_t count);

// Whether the `count` bytes at `a` and `b` are equal, in a time that does not depend on where they differ.
// False when the library cannot be loaded.
bool crypto_bytes_equal(const void* a, const void* b, size_t count);
