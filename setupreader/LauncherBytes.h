// The launcher reader's own helpers: little-endian fields and the embedded files'
// de-obfuscation.
#pragma once

#include "setupreader/Launcher.h"
#include "setupreader/Text.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace setupreader::launch {

inline std::uint16_t Le16(const unsigned char* p) { return std::uint16_t(p[0] | p[1] << 8); }
inline std::uint32_t Le32(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// The key is the name's bytes XOR a fixed pattern (DeriveKey); a byte is stored as the nibble swap
// of NOT(content) XOR key. `position` is the byte's offset in the file; `key` is a derived key.
std::string DeriveKey(const std::string& name);
void Deobfuscate(unsigned char* data, std::size_t length, std::uint64_t position,
                 Obfuscation obfuscation, const std::string& key);

}  // namespace setupreader::launch
