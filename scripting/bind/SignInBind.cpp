// GoogleLoginManager (callback: ok, authCode, userId) and SIWALoginManager (callbacks: the
// sign-in reply JSON; the credential state number).
#include "scripting/bind/SignInBind.h"

#include "Tessera/services/signin/GoogleLoginManager.h"
#include "Tessera/services/signin/SIWALoginManager.h"
#include "scripting/bind/Groups.h"
#include "scripting/bind/ServiceCallback.h"

namespace Tessera::bind {

// Connects scripts to two sign-in managers whose results arrive later through callbacks. Each
// script function is wrapped by ServiceCallback, which skips a closed VM and logs script errors,
// so the managers only ever handle ordinary std::functions. Both managers are reached through
// Instance and called as methods on that object.
void BindSignIn(luart::State& state) {
    using G = GoogleLoginManager;
    using A = SIWALoginManager;
    using Fn = std::optional<luart::FunctionRef>;
    // The short aliases serve the lambdas below; the script names come from the strings alone.
    luart::Module(state, "Tessera")
        .Class<GoogleLoginManager>("GoogleLoginManager")
        .Base<engine::Behaviour>()
        .Base<engine::Component>()
        .Base<engine::Object>()
        .StaticProperty("Instance", [] { return GoogleLoginManager::Instance(); })
        .Property("Authenticating", [](const G& m) { return m.Authenticating(); })
        .Property("Authenticated", [](const G& m) { return m.Authenticated(); })
        .Property("FailReason", [](const G& m) { return m.FailReason(); })
        .Method("Initialize", [](G& m) { m.Initialize(); })
        .Method("Authenticate",
                [](G& m, Fn f) {
                    // The argument types are spelled out because they cannot be deduced from a
                    // script function. Their order is what the script receives: ok, authCode,
                    // userId.
                    m.Authenticate(ServiceCallback<bool, const std::string&, const std::string&>(
                        std::move(f)));
                })
        .Method("SignOut", [](G& m) { m.SignOut(); })
        .Method("GetServerAuthCode", [](G& m) { return m.GetServerAuthCode(); })
        .Method("GetUserID", [](G& m) { return m.GetUserID(); })
        .End()
        .Class<SIWALoginManager>("SIWALoginManager")
        .Base<engine::Behaviour>()
        .Base<engine::Component>()
        .Base<engine::Object>()
        .StaticProperty("Instance", [] { return SIWALoginManager::Instance(); })
        .Method("Login",
                [](A& m, Fn f) { m.Login(ServiceCallback<const std::string&>(std::move(f))); })
        .Method("GetCredentialState",
                [](A& m, std::string userID, Fn f) {
                    // The state reaches the script as a bare number, so the callback is built for
                    // one int.
                    m.GetCredentialState(userID, ServiceCallback<int>(std::move(f)));
                })
        .End();
}

}  // namespace Tessera::bind
