// The engine's small value types: copied into their userdata, compared by value.
#include <fmt/format.h>

#include "engine/math/Math.h"
#include "scripting/bind/Groups.h"

namespace Tessera::bind {

using namespace engine;

// Describes all the value types in a single chain on the Engine module, where End closes one class
// and leads back to the module for the next. Arithmetic is offered as the named functions Add, Sub
// and Scale. They take their operands by value and return a new one, so the vectors passed in stay
// as they were: adding (1, 2) and (3, 4) gives (4, 6).
void BindEngineMath(luart::State& state) {
    // The vectors with two and three components can be built from numbers; Vector4 and Quaternion
    // have only the empty constructor and are filled through their fields. The static zero, one
    // and identity are getters that return a fresh value at each read, so a script that changes
    // the result does not change the constant.
    luart::Module(state, "Engine")
        .Class<Vector2>("Vector2")
        .ByValue()
        .Constructor<>()
        .Constructor<float, float>()
        .Field("x", &Vector2::x)
        .Field("y", &Vector2::y)
        .Function("Add", [](Vector2 a, Vector2 b) { return a + b; })
        .Function("Sub", [](Vector2 a, Vector2 b) { return a - b; })
        .Function("Scale", [](Vector2 a, float s) { return a * s; })
        .Equality()
        .ToString(+[](const Vector2& v) { return fmt::format("({:.2f}, {:.2f})", v.x, v.y); })
        .End()
        .Class<Vector3>("Vector3")
        .ByValue()
        .Constructor<>()
        .Constructor<float, float, float>()
        .Field("x", &Vector3::x)
        .Field("y", &Vector3::y)
        .Field("z", &Vector3::z)
        .StaticProperty("zero", [] { return Vector3::zero(); })
        .StaticProperty("one", [] { return Vector3::one(); })
        .Function("Add", [](Vector3 a, Vector3 b) { return a + b; })
        .Function("Sub", [](Vector3 a, Vector3 b) { return a - b; })
        .Function("Scale", [](Vector3 a, float s) { return a * s; })
        .Equality()
        .ToString(+[](const Vector3& v) {
            // Two decimals are for display only: 1, 2.5 and 0.333 print as (1.00, 2.50, 0.33), and
            // values that differ by less than that can print alike.
            return fmt::format("({:.2f}, {:.2f}, {:.2f})", v.x, v.y, v.z);
        })
        .End()
        .Class<Vector4>("Vector4")
        .ByValue()
        .Constructor<>()
        .Field("x", &Vector4::x)
        .Field("y", &Vector4::y)
        .Field("z", &Vector4::z)
        .Field("w", &Vector4::w)
        .Equality()
        .End()
        .Class<Quaternion>("Quaternion")
        .ByValue()
        .Constructor<>()
        .Field("x", &Quaternion::x)
        .Field("y", &Quaternion::y)
        .Field("z", &Quaternion::z)
        .Field("w", &Quaternion::w)
        .StaticProperty("identity", [] { return Quaternion::identity(); })
        .Equality()
        .End()
        .Class<Color>("Color")
        .ByValue()
        .Constructor<>()
        .Field("r", &Color::r)
        .Field("g", &Color::g)
        .Field("b", &Color::b)
        .Field("a", &Color::a)
        .Function("New",
                  [](float r, float g, float b, std::optional<float> a) {
                      // The alpha may be left out and then becomes 1. Only absence triggers the
                      // default: an explicit 0 stays 0. The components are stored as given,
                      // without clamping.
                      return Color{r, g, b, a.value_or(1.0f)};
                  })
        .Equality()
        .ToString(+[](const Color& c) {
            // Prints three decimals, one more than the vectors; red 1, green 0.5, blue 0 and alpha
            // 1 give RGBA(1.000, 0.500, 0.000, 1.000).
            return fmt::format("RGBA({:.3f}, {:.3f}, {:.3f}, {:.3f})", c.r, c.g, c.b, c.a);
        })
        .End()
        .Class<Rect>("Rect")
        .ByValue()
        .Constructor<>()
        .Constructor<float, float, float, float>()
        .Field("x", &Rect::x)
        .Field("y", &Rect::y)
        .Field("width", &Rect::width)
        .Field("height", &Rect::height)
        .Equality()
        .ToString(+[](const Rect& r) {
            // Labels each number, since position and size would otherwise look alike in a log.
            return fmt::format("(x:{:.2f}, y:{:.2f}, width:{:.2f}, height:{:.2f})", r.x, r.y,
                               r.width, r.height);
        })
        .End();
}

}  // namespace Tessera::bind
