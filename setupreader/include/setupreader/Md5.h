// SPDX-License-Identifier: MIT
// MD5 from the platform: OpenSSL natively, the Windows crypto API in the .exe. Only used to check
// a file against the digest its cabinet records; never written by hand here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace setupreader {

using Md5Digest = std::array<std::uint8_t, 16>;

class Md5 {
public:
    Md5();
    ~Md5();
    Md5(const Md5&) = delete;
    Md5& operator=(const Md5&) = delete;

    void Update(const void* data, std::size_t length);
    // False when the platform could not compute the digest (no provider, a failed call): the
    // caller must then treat the data as unchecked, never as matching.
    bool Finish(Md5Digest& digest);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace setupreader
