#pragma once

#include "socket/socket_component.h"

#include <QString>

namespace pelorin {

// A port number typed into a field: leading and trailing spaces removed, the rest read as a
// decimal number (an optional sign, then ASCII digits). A text that does not convert, or that
// names no port from 0 to 65535, gives an error that names the field and the text.
struct PortText
{
    int port = 0;
    CallResult error;

    bool ok() const { return error.ok(); }
};

PortText convertPortText(const QString &fieldName, const QString &text);

// Leading and trailing space characters (U+0020 only) removed.
QString trimSpaces(const QString &text);

} // namespace pelorin
