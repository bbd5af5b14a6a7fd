// SPDX-License-Identifier: MIT
// The launcher reader's own helpers: the embedded files' de-obfuscation.
#pragma once

#include "launcher/Launcher.h"
#include "setupreader/LittleEndian.h"
#include "setupreader/Unicode.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace setupreader::launcher {

// The key is the name's bytes XOR a fixed pattern (DeriveKey); a byte is stored as the nibble swap
// of NOT(content) XOR key. `position` is the byte's offset in the file; `key` is a derived key.
std::string DeriveKey(const std::string& name);
void Deobfuscate(unsigned char* data, std::size_t length, std::uint64_t position, Obfuscation obfuscation,
                 const std::string& key);

}  // namespace setupreader::launcher
