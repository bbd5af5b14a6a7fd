// SPDX-License-Identifier: MIT
// MD5 in the .exe: the Windows crypto API. PROV_RSA_FULL with CRYPT_VERIFYCONTEXT needs no key
// container (and so no user profile), and it is what Wine implements for CALG_MD5.
#include "setupreader/Md5.h"

#include <windows.h>
#include <wincrypt.h>

#include <algorithm>

namespace setupreader {

struct Md5::State {
    HCRYPTPROV provider = 0;
    HCRYPTHASH hash = 0;
    bool failed = false;
};

Md5::Md5() : state_(new State) {
    if (!CryptAcquireContextA(&state_->provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) {
        state_->provider = 0;
        state_->failed = true;
        return;
    }
    if (!CryptCreateHash(state_->provider, CALG_MD5, 0, 0, &state_->hash)) {
        state_->hash = 0;
        state_->failed = true;
    }
}

Md5::~Md5() {
    if (state_->hash != 0) CryptDestroyHash(state_->hash);
    if (state_->provider != 0) CryptReleaseContext(state_->provider, 0);
}

void Md5::Update(const void* data, std::size_t length) {
    // CryptHashData takes a DWORD length: feed large buffers in slices.
    const BYTE* bytes = static_cast<const BYTE*>(data);
    while (!state_->failed && length > 0) {
        const DWORD slice = static_cast<DWORD>(std::min<std::size_t>(length, 0x40000000u));
        if (!CryptHashData(state_->hash, bytes, slice, 0)) state_->failed = true;
        bytes += slice;
        length -= slice;
    }
}

bool Md5::Finish(Md5Digest& digest) {
    if (state_->failed) return false;
    state_->failed = true;  // a hash handle gives its value once
    DWORD length = static_cast<DWORD>(digest.size());
    return CryptGetHashParam(state_->hash, HP_HASHVAL, digest.data(), &length, 0) && length == digest.size();
}

}  // namespace setupreader
