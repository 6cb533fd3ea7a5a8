#pragma once

#include <QString>

#include <initializer_list>

// A text of the given UTF-16 code units, lone surrogates (kept bytes) included.
inline QString units(std::initializer_list<char16_t> list)
{
    QString text;
    for (const char16_t unit : list)
        text += QChar(unit);
    return text;
}
