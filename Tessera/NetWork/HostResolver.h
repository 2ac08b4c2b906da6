#pragma once
// Name resolution with a time limit: numeric addresses come back as they are; names go to the
// platform's resolver on a helper thread, and a lookup that takes longer than the limit is
// abandoned (its thread finishes on its own and its answer is dropped).
#include <string>
#include <vector>

namespace Tessera::NetWork {

// Every address of `host` (IPv4 and IPv6, in the resolver's order, duplicates removed), or an
// empty list when the name does not resolve within `timeLimitSeconds`.
std::vector<std::string> ResolveHost(const std::string& host, double timeLimitSeconds);

}  // namespace Tessera::NetWork
