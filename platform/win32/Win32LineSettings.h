#pragma once

#include <windows.h>

// The port's fixed line settings: 9600 baud 8N1, RTS/CTS handshake, DTR on, binary, reads
// that fail after a line error until ClearCommError. Every byte the device sends reaches the
// reader once and unchanged, so the fields with which the driver would eat or replace received
// bytes are off: XON/XOFF flow control (fOutX, fInX), parity checking and its error character
// (fParity, fErrorChar), null stripping (fNull) and bytes dropped while DSR is low
// (fDsrSensitivity). Sets exactly these fields of a DCB that GetCommState filled; every other
// field (DSR output handshake, the characters themselves) keeps the driver's value.
void SetLineSettings(DCB& dcb);

// Read timeouts: 20 ms between bytes, 9 ms per byte asked for + 100 ms in all. The write
// timeouts keep the values read (nothing is ever written).
void SetReadTimeouts(COMMTIMEOUTS& timeouts);

// Events the port reports: received characters and breaks. Nothing waits on them.
inline constexpr DWORD kCommEventMask = EV_RXCHAR | EV_BREAK;
