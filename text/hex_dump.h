#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace pelorin {

// The rows of a hex dump of some bytes (an entry's data in the log's Hex view): 16 bytes a row,
// each row its offset within the bytes in at least 8 hex digits, two spaces, the bytes in two
// groups of eight (two hex digits each, a space between bytes and two between the groups), two
// spaces, and the same bytes as printable ASCII (20 to 7E) with '.' for every other byte:
//
//   00000010  48 65 6C 6C 6F 2C 20 77  6F 72 6C 64 0D 0A 00 FF  Hello, world....
//
// A short last row keeps the ASCII column in its place. Hex digits are upper case, as in the
// log's boxes for kept bytes. Pure functions: nothing here knows of the log or of widgets.
namespace HexDump {

constexpr int BytesPerRow = 16;
constexpr int OffsetDigits = 8;

// Rows `bytes` takes: none for no bytes.
constexpr qint64 rowCount(qint64 bytes) { return (bytes + BytesPerRow - 1) / BytesPerRow; }

// The row of the (at most 16) bytes `bytes`, which start `offset` bytes into what is dumped.
QString row(QByteArrayView bytes, qint64 offset);
// Every row of `bytes`, the first at `offset`.
QStringList rows(QByteArrayView bytes, qint64 offset = 0);

// Where in a row the hex digits of its byte `i` (0 to 15) start, and where its ASCII character
// is, for a row whose offset takes `offsetDigits` digits (OffsetDigits below 2^32).
int hexColumn(int i, int offsetDigits = OffsetDigits);
int asciiColumn(int i, int offsetDigits = OffsetDigits);
// How many digits the offset of a row at `offset` takes.
int offsetDigits(qint64 offset);

} // namespace HexDump

} // namespace pelorin
