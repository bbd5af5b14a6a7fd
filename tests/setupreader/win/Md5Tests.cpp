// SPDX-License-Identifier: MIT
// The MD5 the program checks packages with, as built for Windows (the crypto API under Wine),
// against RFC 1321's own test suite: the fixture writer that records the digests in the test
// cabinets uses this same MD5, so only a known answer can tell a wrong algorithm from the right one.
#include "setupreader/Md5.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

std::string Hex(const setupreader::Md5Digest& digest) {
    std::string text;
    for (std::uint8_t b : digest) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", b);
        text += pair;
    }
    return text;
}

struct KnownAnswer {
    std::string message;
    const char* digest;
};

// RFC 1321, appendix A.5; the last line is the million "a" of the usual long-message check.
const KnownAnswer kAnswers[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
    {std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21"},
};

}  // namespace

TEST(Md5, GivesRfc1321sDigestsInOneUpdateAndInPieces) {
    for (const KnownAnswer& answer : kAnswers) {
        SCOPED_TRACE(answer.message.substr(0, 20));
        setupreader::Md5 whole;
        whole.Update(answer.message.data(), answer.message.size());
        setupreader::Md5Digest digest{};
        ASSERT_TRUE(whole.Finish(digest));
        EXPECT_EQ(Hex(digest), answer.digest);

        // Pieces of 1, 2, ... 63 bytes: every split across the 64-byte blocks gives the same digest.
        setupreader::Md5 pieces;
        std::size_t at = 0;
        for (std::size_t length = 1; at < answer.message.size(); length = length % 63 + 1) {
            const std::size_t take = std::min(length, answer.message.size() - at);
            pieces.Update(answer.message.data() + at, take);
            at += take;
        }
        setupreader::Md5Digest again{};
        ASSERT_TRUE(pieces.Finish(again));
        EXPECT_EQ(Hex(again), answer.digest);
    }
}
