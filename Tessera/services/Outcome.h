#pragma once
// How an asynchronous service call ends. Every service interface hands its results back as an
// Outcome, on the thread its header names.
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace Tessera::services {

enum class OutcomeKind { Success, Cancel, Error, Timeout };

struct Outcome {
    OutcomeKind kind = OutcomeKind::Success;
    std::string error;    // the service's error text (Error, Timeout)
    nlohmann::json data;  // the result's values (Success), an object or null
    bool ok() const { return kind == OutcomeKind::Success; }
};

using Completion = std::function<void(const Outcome&)>;

// A call the service refused at once (a failure the device was told to inject, a missing
// service); the caller sees it as an error.
class ServiceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace Tessera::services
