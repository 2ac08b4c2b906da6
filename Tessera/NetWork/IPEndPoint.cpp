/*
 * Converts between textual IP addresses with a port and the socket API's address structures.
 * inet_pton decides what counts as numeric, so host names are refused and no lookup takes place.
 * ToSockAddr and FromSockAddr are the two directions, and both swap the port between host and
 * network byte order.
 */
#include "Tessera/NetWork/IPEndPoint.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace Tessera::NetWork {

bool IsNumericAddress(std::string_view text) {
    // inet_pton needs a terminating null, which a string_view does not promise.
    std::string s(text);
    in_addr a4{};
    in6_addr a6{};
    return inet_pton(AF_INET, s.c_str(), &a4) == 1 || inet_pton(AF_INET6, s.c_str(), &a6) == 1;
}

bool IPEndPoint::IsValid() const {
    return IsNumericAddress(Address);
}

bool IPEndPoint::IsV6() const {
    in6_addr a6{};
    return inet_pton(AF_INET6, Address.c_str(), &a6) == 1;
}

std::string IPEndPoint::ToString() const {
    // Brackets separate the address's own colons from the one before the port.
    if (IsV6()) return "[" + Address + "]:" + std::to_string(Port);
    return Address + ":" + std::to_string(Port);
}

bool IPEndPoint::ToSockAddr(sockaddr_storage& out, socklen_t& length) const {
    // Zeroed first so that fields not set below, such as the IPv6 scope id, hold no leftover data.
    std::memset(&out, 0, sizeof out);
    auto* v4 = reinterpret_cast<sockaddr_in*>(&out);
    if (inet_pton(AF_INET, Address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(Port);
        // The size of the family's own structure, not of the larger sockaddr_storage. When neither
        // family matches, length is left unset.
        length = sizeof(sockaddr_in);
        return true;
    }
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&out);
    if (inet_pton(AF_INET6, Address.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(Port);
        length = sizeof(sockaddr_in6);
        return true;
    }
    return false;
}

std::optional<IPEndPoint> IPEndPoint::FromSockAddr(const sockaddr* addr, socklen_t length) {
    char text[INET6_ADDRSTRLEN] = {};
    // The length is compared before the cast, so a truncated structure is not read past its end.
    if (addr->sa_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(addr);
        if (!inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text)) return std::nullopt;
        return IPEndPoint(text, ntohs(v4->sin_port));
    }
    if (addr->sa_family == AF_INET6 && length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(addr);
        if (!inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text)) return std::nullopt;
        return IPEndPoint(text, ntohs(v6->sin6_port));
    }
    return std::nullopt;
}

}  // namespace Tessera::NetWork
