#pragma once
// The platform's Java bridge: classes named by their full path, static and instance calls and
// field reads, the way the engine reaches the installation package's plug-in classes.
//
// Threads: every call on the main thread. Plug-ins that answer later do so by engine messages
// (engine/core/Messages.h), from threads of their own.
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace Tessera::services {

// An instance made or returned by the bridge (opaque to the framework).
class JavaObject {
public:
    virtual ~JavaObject() = default;
    virtual const std::string& className() const = 0;
};
using JavaObjectPtr = std::shared_ptr<JavaObject>;

using JavaValue =
    std::variant<std::monostate, bool, int, long long, double, std::string, JavaObjectPtr>;
// The arguments of one call, in order: up to four are kept inline, so a call makes no
// allocation for them.
class JavaArgs {
public:
    JavaArgs() = default;
    JavaArgs(std::initializer_list<JavaValue> values) {
        for (const JavaValue& v : values) push_back(v);
    }
    JavaArgs(const JavaArgs& other) {
        for (const JavaValue& v : other) push_back(v);
    }
    JavaArgs& operator=(const JavaArgs& other) {
        if (this != &other) {
            clear();
            for (const JavaValue& v : other) push_back(v);
        }
        return *this;
    }
    ~JavaArgs() { clear(); }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    const JavaValue& operator[](std::size_t i) const { return begin()[i]; }
    const JavaValue* begin() const { return m_size <= kInline ? Inline() : m_more.data(); }
    const JavaValue* end() const { return begin() + m_size; }
    void push_back(const JavaValue& v) {
        if (m_size < kInline) {
            new (Inline() + m_size) JavaValue(v);
        } else {
            Spill();
            m_more.push_back(v);
        }
        ++m_size;
    }
    void clear() {
        if (m_size <= kInline)
            for (std::size_t i = 0; i < m_size; ++i) Inline()[i].~JavaValue();
        m_more.clear();
        m_size = 0;
    }

private:
    static constexpr std::size_t kInline = 4;
    JavaValue* Inline() { return std::launder(reinterpret_cast<JavaValue*>(m_inline)); }
    const JavaValue* Inline() const {
        return std::launder(reinterpret_cast<const JavaValue*>(m_inline));
    }
    // The fifth value moves the inline ones to the heap.
    void Spill() {
        if (m_size != kInline) return;
        m_more.reserve(kInline * 2);
        for (std::size_t i = 0; i < kInline; ++i) {
            m_more.push_back(std::move(Inline()[i]));
            Inline()[i].~JavaValue();
        }
    }
    alignas(JavaValue) unsigned char m_inline[kInline * sizeof(JavaValue)];
    std::vector<JavaValue> m_more;
    std::size_t m_size = 0;
};

// An unknown class, method or field, arguments the method does not take, or an exception the
// method raised. The text names what failed.
class JavaException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class IJavaBridge {
public:
    virtual ~IJavaBridge() = default;
    virtual JavaValue CallStatic(const std::string& className, const std::string& method,
                                 const JavaArgs& args) = 0;
    virtual JavaObjectPtr NewObject(const std::string& className, const JavaArgs& args) = 0;
    virtual JavaValue Call(const JavaObjectPtr& object, const std::string& method,
                           const JavaArgs& args) = 0;
    virtual JavaValue GetStatic(const std::string& className, const std::string& field) = 0;
    virtual JavaValue Get(const JavaObjectPtr& object, const std::string& field) = 0;
};

// Result conversions that name the method when the plug-in answered another type.
bool JavaBool(const JavaValue& v, const char* what);
std::string JavaString(const JavaValue& v, const char* what);
std::string JavaString(JavaValue&& v, const char* what);
JavaObjectPtr JavaObjectOf(const JavaValue& v, const char* what);

// The installation package's plug-in classes and the engine's activity holder.
namespace plugin {
inline constexpr const char* kAndroidUtils = "com.brindle.tilecrown.main.AndroidUtils";
inline constexpr const char* kCrashHandler = "com.brindle.tilecrown.main.CrashHandler";
inline constexpr const char* kHmsAccount = "com.brindle.tilecrown.main.HmsAccount";
inline constexpr const char* kHmsAdsRewardVideo = "com.brindle.tilecrown.main.HmsAdsRewardVideo";
// Static field "currentActivity": the engine's current activity.
inline constexpr const char* kEnginePlayer = "com.tessera.engine.Player";
// Scene objects the Huawei plug-ins send their answers to.
inline constexpr const char* kHmsAccountObject = "HmsAccountPlugin";
inline constexpr const char* kHmsAdsObject = "HmsAdsReward";
}  // namespace plugin

}  // namespace Tessera::services
