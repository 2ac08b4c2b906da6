#pragma once
// An IP address (v4 or v6) and a port, as the sessions connect to and log them.
#include <sys/socket.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Tessera::NetWork {

struct IPEndPoint {
    std::string Address;  // numeric: dotted IPv4 or IPv6 text
    uint16_t Port = 0;

    IPEndPoint() = default;
    IPEndPoint(std::string address, uint16_t port) : Address(std::move(address)), Port(port) {}

    // True when Address is a numeric IPv4 or IPv6 address.
    bool IsValid() const;
    bool IsV6() const;
    // "1.2.3.4:5" or "[::1]:5".
    std::string ToString() const;
    // Fills `out` with the socket address; false when Address is not numeric.
    bool ToSockAddr(sockaddr_storage& out, socklen_t& length) const;
    static std::optional<IPEndPoint> FromSockAddr(const sockaddr* addr, socklen_t length);

    bool operator==(const IPEndPoint&) const = default;
};

// Whether `text` is a numeric IPv4 or IPv6 address.
bool IsNumericAddress(std::string_view text);

}  // namespace Tessera::NetWork
