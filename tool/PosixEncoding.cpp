// SPDX-License-Identifier: MIT
// --encoding on Linux: iconv, from the name given to UTF-8.
#include "tool/Platform.h"

#include <cerrno>
#include <iconv.h>

namespace tool {

namespace {

class IconvDecoder : public NameDecoder {
public:
    // iconv's SHIFT_JIS reads the lone byte 0x5C as the yen sign, as JIS X 0201 has it; in a
    // setup's path it is the separator Windows saw, and stays one.
    explicit IconvDecoder(iconv_t converter) : converter_(converter) {
        std::string separator;
        if (Convert("\\", separator) && separator != "\\") separatorRead_ = separator;
    }
    ~IconvDecoder() override { iconv_close(converter_); }
    IconvDecoder(const IconvDecoder&) = delete;
    IconvDecoder& operator=(const IconvDecoder&) = delete;

    bool Decode(const std::string& bytes, std::string& utf8) override {
        if (!Convert(bytes, utf8)) return false;
        if (!separatorRead_.empty())
            for (std::size_t at = 0; (at = utf8.find(separatorRead_, at)) != std::string::npos; ++at)
                utf8.replace(at, separatorRead_.size(), "\\");
        return true;
    }

private:
    bool Convert(const std::string& bytes, std::string& utf8) {
        iconv(converter_, nullptr, nullptr, nullptr, nullptr);  // a fresh shift state for each name
        // Four bytes of UTF-8 at most for each byte in: no code page packs a character tighter.
        std::string out(bytes.size() * 4 + 8, '\0');
        char* in = const_cast<char*>(bytes.data());
        std::size_t inLeft = bytes.size();
        char* at = out.data();
        std::size_t outLeft = out.size();
        if (iconv(converter_, &in, &inLeft, &at, &outLeft) == std::size_t(-1) ||
            iconv(converter_, nullptr, nullptr, &at, &outLeft) == std::size_t(-1))
            return false;  // EILSEQ or EINVAL: a byte sequence that is no character there
        out.resize(out.size() - outLeft);
        utf8 = std::move(out);
        return true;
    }

    iconv_t converter_;
    std::string separatorRead_;  // what iconv makes of 0x5C when it is not "\\"
};

bool AllDigits(const std::string& text) {
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return !text.empty();
}

}  // namespace

setupreader::Status OpenNameDecoder(const std::string& name, std::unique_ptr<NameDecoder>& out) {
    out.reset();
    if (name.empty()) return setupreader::Status::Success();  // names stay bytes, as unshield keeps them
    iconv_t converter = iconv_open("UTF-8", name.c_str());
    // A Windows code-page number, as the Windows tool takes it: iconv knows 936 as CP936.
    if (converter == iconv_t(-1) && AllDigits(name)) converter = iconv_open("UTF-8", ("CP" + name).c_str());
    if (converter == iconv_t(-1))
        return setupreader::Status::Fail("unknown encoding " + name + " (iconv -l lists the names)");
    out = std::make_unique<IconvDecoder>(converter);
    return setupreader::Status::Success();
}

}  // namespace tool
