// SPDX-License-Identifier: MIT
// A setup's cabinet names read in their code page before anything splits them at "\": in GBK and
// Shift-JIS the byte 0x5C (the backslash) is also the second byte of many characters (表 is
// 0x95 0x5C in Shift-JIS), so a name split as bytes falls apart into folders.
#pragma once

#include "setupreader/Setup.h"
#include "tool/Platform.h"

#include <cstddef>
#include <memory>
#include <string>

namespace tool {

// Replaces `setup` by one with the names of its cabinet's files, directories and groups decoded
// to UTF-8 (which takes the setup over; the decoder must outlive it). Fails (kUnreadable, saying
// which file's name, and its bytes), leaving `setup` as it was, when a name is no text in the
// decoder's code page, `encoding` as the message names it.
setupreader::Status WithDecodedNames(std::unique_ptr<setupreader::Setup>& setup, NameDecoder& decoder,
                                     const std::string& encoding);

// How many of the cabinet's files have a name (or directory, or group) that is no UTF-8, and the
// first such name with its bytes past ASCII written as \xNN; 0 when every name is UTF-8.
std::size_t NamesNotUtf8(const setupreader::Setup& setup, std::string& first);

}  // namespace tool
