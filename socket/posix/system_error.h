#pragma once

#include <QString>

namespace pelorin {

// A failure the system reported, sorted into the kinds the socket component tells apart, with the
// system's own code beside it. What the codes are, and how they sort, is the platform's: only the
// platform's folder turns a code into a kind.
struct SystemError
{
    enum Kind : quint8 {
        None,
        WouldBlock,   // nothing can be done now; try again once the socket is ready
        NotConnected, // the socket has no peer (any more)
        Refused,
        Reset, // the peer reset the connection, or it broke while we sent
        Aborted,
        TimedOut,
        NetworkUnreachable,
        HostUnreachable,
        AccessDenied,
        OutOfResources, // descriptors, buffers or memory
        AddressInUse,
        AddressNotAvailable,
        TooLarge,           // a datagram larger than the socket takes
        FamilyNotSupported, // IPv6 on a machine without it, say
        Other,
    };

    Kind kind = None;
    int code = 0; // the system's own code, 0 where there is none

    bool failed() const { return kind != None; }
    friend bool operator==(const SystemError &, const SystemError &) = default;

    // The kind of the system's code `code`.
    static SystemError fromCode(int code);
    // The system's code for `kind`, for failures the component finds itself (a send while not
    // connected, say); 0 where the system has none.
    static int codeOf(Kind kind);
    // The system's own words for the failure ("Too many open files").
    QString text() const;
};

} // namespace pelorin
