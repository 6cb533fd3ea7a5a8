#pragma once

#include <QtGlobal>

namespace pelorin {

// Who an entry of the message log is from: the program's own status lines and errors, text this
// end sent, and data the peer sent. A peer can send text that reads like a status line; the kind
// is how a view tells them apart.
enum class EntryKind : quint8 {
    Status,   // AppendStatus: "Connection Status: ..." lines
    Error,    // "Connection Status: [Error n] ...!"
    Sent,     // the local host's label, then the text that went on the wire
    Received, // the remote host's label, then the data that came
};

// Whether the entry's text after its label is bytes on the wire.
constexpr bool isData(EntryKind kind)
{
    return kind == EntryKind::Sent || kind == EntryKind::Received;
}

} // namespace pelorin
