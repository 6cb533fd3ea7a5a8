// Arbitrary UTF-16 text as a port field: it converts to a port in range whose decimal form is
// what was typed, or it is refused with a short message; nothing else.
#include "connection/port_text.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

using namespace pelorin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(data),
                                            qsizetype(size / 2));
    const PortText result = convertPortText(QStringLiteral("Local Port"), text);
    if (result.ok()) {
        if (result.port < 0 || result.port > 65535)
            std::abort();
        QString digits = trimSpaces(text);
        if (digits.startsWith(u'+') || digits.startsWith(u'-'))
            digits.remove(0, 1);
        while (digits.size() > 1 && digits.startsWith(u'0'))
            digits.remove(0, 1);
        if (digits != QString::number(result.port))
            std::abort();
    } else if (result.error.description.isEmpty() || result.error.description.size() > 200) {
        std::abort();
    }
    return 0;
}
