#pragma once

#include "text/kept_bytes.h"

#include <QByteArrayView>
#include <QString>

// The receive decoder's rules written the slow way, from code points, for tests and fuzzers to
// hold the decoder against: a sequence is valid when its continuation bytes are there and it
// encodes, in its shortest form, a code point that is no surrogate and not past U+10FFFF; any
// other byte from 80 on is kept as DC00 + byte.
inline QString plainDecode(QByteArrayView bytes)
{
    QString text;
    const qsizetype size = bytes.size();
    for (qsizetype i = 0; i < size;) {
        const auto b0 = uchar(bytes[i]);
        const int length = b0 < 0x80    ? 1
                           : b0 >= 0xF8 ? 0 // would start five bytes or more
                           : b0 >= 0xF0 ? 4
                           : b0 >= 0xE0 ? 3
                           : b0 >= 0xC0 ? 2
                                        : 0;
        char32_t code = length == 4 ? b0 & 0x07 : length == 3 ? b0 & 0x0F : b0 & 0x1F;
        bool valid = length > 1 && i + length <= size;
        for (int k = 1; valid && k < length; ++k) {
            const auto b = uchar(bytes[i + k]);
            valid = (b & 0xC0) == 0x80;
            code = code << 6 | (b & 0x3F);
        }
        const char32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (valid && code >= shortest[length] && code <= 0x10FFFF
            && !(code >= 0xD800 && code <= 0xDFFF)) {
            // Not QString::fromUcs4, which drops a BOM.
            if (QChar::requiresSurrogates(code)) {
                text += QChar(QChar::highSurrogate(code));
                text += QChar(QChar::lowSurrogate(code));
            } else {
                text += QChar(char16_t(code));
            }
            i += length;
            continue;
        }
        text += length == 1 ? QChar(b0) : QChar(pelorin::keptByteUnit(b0));
        ++i;
    }
    return text;
}
