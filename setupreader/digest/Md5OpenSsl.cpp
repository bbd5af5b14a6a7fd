// SPDX-License-Identifier: MIT
// MD5 natively: OpenSSL's EVP interface (the MD5_* calls are deprecated since OpenSSL 3).
#include "setupreader/Md5.h"

#include <openssl/evp.h>

namespace setupreader {

struct Md5::State {
    EVP_MD_CTX* context = nullptr;
    bool failed = false;
};

Md5::Md5() : state_(new State) {
    state_->context = EVP_MD_CTX_new();
    state_->failed = state_->context == nullptr || EVP_DigestInit_ex(state_->context, EVP_md5(), nullptr) != 1;
}

Md5::~Md5() {
    if (state_->context != nullptr) EVP_MD_CTX_free(state_->context);
}

void Md5::Update(const void* data, std::size_t length) {
    if (state_->failed || length == 0) return;
    if (EVP_DigestUpdate(state_->context, data, length) != 1) state_->failed = true;
}

bool Md5::Finish(Md5Digest& digest) {
    if (state_->failed) return false;
    unsigned int length = 0;
    state_->failed = true;  // the context is spent either way
    return EVP_DigestFinal_ex(state_->context, digest.data(), &length) == 1 && length == digest.size();
}

}  // namespace setupreader
