#pragma once

#include <QString>

// Every failure the socket component (and the port text conversion in front of it) can report has
// one stable number here. The descriptions are built where the failure happens, so that they can
// name the host, port or text involved.
namespace SocketError {
enum Number : short {
    // Refused at the call: bad arguments
    InvalidPortText = 1001, // a port field's text is not a decimal number
    PortOutOfRange = 1002,  // a port number outside 0 to 65535
    InvalidProtocol = 1003,
    EmptyHost = 1004,
    InvalidAddress = 1005, // not an address of this machine, or not an address at all
    UnknownRequest = 1006, // Accept with an id that is not parked
    DatagramTooLarge = 1007,

    // Refused at the call: wrong state
    NotConnected = 1101, // SendData while not connected
    WrongState = 1102,   // the endpoint must be closed first

    // Reported at the call or later by the operating system
    AddressInUse = 1201,
    AccessDenied = 1202, // e.g. a privileged port
    AddressNotAvailable = 1203,
    HostNotFound = 1204,
    ConnectionRefused = 1205,
    TimedOut = 1206,
    NetworkUnreachable = 1207,
    HostUnreachable = 1208,
    ConnectionReset = 1209,
    ResourceExhausted = 1210, // out of descriptors or memory
    NetworkError = 1299,      // anything else the system reports; the description says what
};
} // namespace SocketError
