/*
 * Derives PBKDF2-HMAC-SHA256 keys, fills random bytes and compares bytes in constant time, through
 * the library that PLYVANDER_CRYPTO_LIBRARY names, opened with dlopen on first use rather than
 * linked. `crypto_functions` resolves all four symbols once and caches either the whole table or
 * null. Each wrapper asks it first, so one missing symbol makes every wrapper return false.
 */
#include "platform/crypto_library.h"

#include <dlfcn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>

namespace {

// The library's functions this program calls, found once.
struct CryptoFunctions {
    decltype(&PKCS5_PBKDF2_HMAC) derive = nullptr;
    decltype(&EVP_sha256) sha256 = nullptr;
    decltype(&RAND_bytes) random_bytes = nullptr;
    decltype(&CRYPTO_memcmp) compare = nullptr;
};

template <typename Function>
bool find(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

// The functions, or null when the library or one of them cannot be found. The library stays loaded.
const CryptoFunctions* crypto_functions() {
    // A function-local static is initialized once even under concurrent first calls, so the open
    // and the lookups run once; a null result is cached too and never retried.
    static const CryptoFunctions* const loaded = []() -> const CryptoFunctions* {
        void* library = dlopen(PLYVANDER_CRYPTO_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return nullptr;
        static CryptoFunctions functions;
        if (!find(library, "PKCS5_PBKDF2_HMAC", functions.derive) ||
            !find(library, "EVP_sha256", functions.sha256) ||
            !find(library, "RAND_bytes", functions.random_bytes) ||
            !find(library, "CRYPTO_memcmp", functions.compare))
            return nullptr;
        return &functions;
    }();
    return loaded;
}

}  // namespace

bool crypto_derive_key(std::string_view password, std::string_view salt, int rounds, unsigned char* key,
                       size_t key_bytes) {
    const CryptoFunctions* crypto = crypto_functions();
    // The library takes int lengths, so a size above INT_MAX would turn negative when cast; it is
    // refused instead.
    if (crypto == nullptr || password.size() > INT_MAX || salt.size() > INT_MAX || key_bytes > INT_MAX)
        return false;
    // The library reports success as 1; any other result is false.
    return crypto->derive(password.data(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                          rounds, crypto->sha256(), static_cast<int>(key_bytes), key) == 1;
}

bool crypto_random_bytes(unsigned char* bytes, size_t count) {
    const CryptoFunctions* crypto = crypto_functions();
    // The order matters: `crypto` is checked before its pointer is called.
    return crypto != nullptr && count <= INT_MAX && crypto->random_bytes(bytes, static_cast<int>(count)) == 1;
}

bool crypto_bytes_equal(const void* a, const void* b, size_t count) {
    const CryptoFunctions* crypto = crypto_functions();
    return crypto != nullptr && crypto->compare(a, b, count) == 0;
}
