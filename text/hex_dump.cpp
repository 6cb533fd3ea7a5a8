#include "text/hex_dump.h"

namespace pelorin::HexDump {

namespace {

constexpr char Digits[] = "0123456789ABCDEF";
constexpr int OffsetGap = 2; // between the offset and the first byte
constexpr int GroupGap = 1;  // besides the space between bytes, between the two groups of eight
constexpr int AsciiGap = 2;  // between the last byte's column and the ASCII

} // namespace

int offsetDigits(qint64 offset)
{
    int digits = OffsetDigits;
    while (digits < 16 && (quint64(offset) >> (4 * digits)) != 0)
        ++digits;
    return digits;
}

int hexColumn(int i, int offsetDigits)
{
    return offsetDigits + OffsetGap + 3 * i + (i >= BytesPerRow / 2 ? GroupGap : 0);
}

int asciiColumn(int i, int offsetDigits)
{
    // Past the last byte's two digits, whether the row has 16 bytes or fewer.
    return hexColumn(BytesPerRow - 1, offsetDigits) + 2 + AsciiGap + i;
}

QString row(QByteArrayView bytes, qint64 offset)
{
    Q_ASSERT(bytes.size() <= BytesPerRow);
    const int n = int(std::min<qsizetype>(bytes.size(), BytesPerRow));
    const int digits = offsetDigits(offset);
    QString text(asciiColumn(n, digits), QLatin1Char(' '));
    QChar *out = text.data();
    for (int d = 0; d < digits; ++d)
        out[d] = QLatin1Char(Digits[(quint64(offset) >> (4 * (digits - 1 - d))) & 0xF]);
    for (int i = 0; i < n; ++i) {
        const auto byte = uchar(bytes[i]);
        QChar *hex = out + hexColumn(i, digits);
        hex[0] = QLatin1Char(Digits[byte >> 4]);
        hex[1] = QLatin1Char(Digits[byte & 0xF]);
        out[asciiColumn(i, digits)] = byte >= 0x20 && byte < 0x7F ? QLatin1Char(char(byte))
                                                                  : QLatin1Char('.');
    }
    return text;
}

QStringList rows(QByteArrayView bytes, qint64 offset)
{
    QStringList result;
    result.reserve(qsizetype(rowCount(bytes.size())));
    for (qsizetype from = 0; from < bytes.size(); from += BytesPerRow)
        result.append(row(bytes.sliced(from, std::min<qsizetype>(BytesPerRow, bytes.size() - from)),
                          offset + from));
    return result;
}

} // namespace pelorin::HexDump
