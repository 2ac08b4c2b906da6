// Classes registered from member pointers, seen from scripts.
#include <stdexcept>

#include "tests/luart/Fixture.h"

using ::testing::HasSubstr;

namespace {

// Static members for the argument and result conversions. The three Kind functions are registered
// under one script name, and each returns a text that tells which of them was chosen.
struct Util {
    static double Float(double x) { return x * 2; }
    static std::string Kind(int) { return "int"; }
    static std::string KindS(const std::string&) { return "string"; }
    static std::string Kind2(int, int) { return "two"; }
    static std::vector<std::uint8_t> Reverse(std::vector<std::uint8_t> b) {
        return std::vector<std::uint8_t>(b.rbegin(), b.rend());
    }
    // 2^60 + 1 needs 61 bits while a double holds 53, so a trip through a plain Lua number would
    // lose the final 1.
    static std::int64_t Big() { return (std::int64_t(1) << 60) + 1; }
    static std::int64_t Echo64(std::int64_t v) { return v; }
    // The default of 100 makes a left-out argument visible in the result: Sum(1) is 101, Sum(1, 2)
    // is 3.
    static int Sum(int a, std::optional<int> b) { return a + b.value_or(100); }
    static inline int counter = 7;
};

// The same integer is reachable as a field, as a property with a setter and as one without, so a
// script can write by one way and read by another. The const id has to come out as a read-only
// field.
struct Counter {
    int value = 0;
    const int id = 9;
    // Returns the new total, so Add(0) serves as a read.
    int Add(int n) { return value += n; }
    int Get() const { return value; }
    void Set(int v) { value = v; }
    void Fail() { throw std::runtime_error("counter broke"); }
    std::string ToString() const { return "Counter(" + std::to_string(value) + ")"; }
};

// Polymorphic on purpose: a Shape pointer handed to a script has to be recognised as the derived
// class it points to.
struct Shape {
    virtual ~Shape() = default;
    std::string name = "shape";
    virtual double Area() const { return 0; }
    std::string Name() const { return name; }
};
// Sets the inherited name in its constructor, so Name, which is not virtual, also tells a square
// from a plain shape.
struct Square : Shape {
    explicit Square(double s) : side(s) { name = "square"; }
    double side;
    double Area() const override { return side * side; }
};
// A free function taking the base by reference, used to check that derived objects are accepted as
// arguments. The area is cut to an integer, so a side of 3 gives "square:9".
std::string Describe(const Shape& s) {
    return s.Name() + ":" + std::to_string(int(s.Area()));
}
// The static type of the result is Shape. A script can read side on it just if the binding looks
// at the dynamic type.
std::shared_ptr<Shape> MakeSquare(double side) {
    return std::make_shared<Square>(side);
}

// The type that is bound by value. Its operator== is what Equality() gives to scripts, and it
// compares the floats exactly.
struct Vec2 {
    float x = 0, y = 0;
    bool operator==(const Vec2& o) const { return x == o.x && y == o.y; }
    float Length2() const { return x * x + y * y; }
};
Vec2 AddVec(const Vec2& a, const Vec2& b) {
    return {a.x + b.x, a.y + b.y};
}

// The values have gaps, so IntToEnum has numbers inside the range to refuse, such as 7.
enum class Layer { Background = 0, Top = 4, Header = 14 };

struct Record {
    int score = 0;
    std::string name;
};
// Keeps the one owner on the C++ side. Get copies the shared pointer, not the record, so every
// caller reaches the same object.
struct Records {
    static inline std::shared_ptr<Record> current;
    static std::shared_ptr<Record> Get() { return current; }
};

class BindingTest : public LuaFixture {
protected:
    // Registers the whole set for each test, as gtest builds a new fixture every time. Repeating a
    // Function name adds an overload, a Property without a setter is read-only, and free functions
    // such as Describe become members of the class they are listed under. Shape is registered
    // before Square, which names it as its base.
    BindingTest() {
        luart::Module(lua, "Tessera")
            .Class<Util>("Util")
            .Function("Float", &Util::Float)
            .Function("Kind", &Util::Kind)
            .Function("Kind", &Util::KindS)
            .Function("Kind", &Util::Kind2)
            .Function("Reverse", &Util::Reverse)
            .Function("Big", &Util::Big)
            .Function("Echo64", &Util::Echo64)
            .Function("Sum", &Util::Sum)
            .StaticField("counter", &Util::counter)
            .StaticProperty("Version", [] { return std::string("1.0"); })
            .End()
            .Class<Counter>("Counter")
            .Constructor<>()
            .Function("Add", &Counter::Add)
            .Function("Fail", &Counter::Fail)
            .Method("Double", [](Counter& c) { return c.value * 2; })
            .Property("Value", &Counter::Get, &Counter::Set)
            .Property("Count", &Counter::Get)
            .Field("value", &Counter::value)
            .Field("id", &Counter::id)
            .ToString()
            .End()
            .Class<Shape>("Shape")
            .Function("Area", &Shape::Area)
            .Function("Name", &Shape::Name)
            .Field("name", &Shape::name)
            .Property("Label", &Shape::Name)
            .Function("Describe", &Describe)
            .Function("MakeSquare", &MakeSquare)
            .End()
            .Class<Square>("Square")
            .Base<Shape>()
            .Constructor<double>()
            .Field("side", &Square::side)
            .End()
            .Class<Vec2>("Vec2")
            .ByValue()
            .Constructor<float, float>()
            .Field("x", &Vec2::x)
            .Field("y", &Vec2::y)
            .Function("Length2", &Vec2::Length2)
            .Function("Add", &AddVec)
            .Equality()
            .End()
            .Enum<Layer>(
                "Layer",
                {{"Background", Layer::Background}, {"Top", Layer::Top}, {"Header", Layer::Header}})
            .Class<Record>("Record")
            .Field("score", &Record::score)
            .Field("name", &Record::name)
            .Function("Get", &Records::Get)
            .End();
        // An empty module name puts the class among the globals. It is the same C++ type under a
        // second name, while the messages tested below still call it Tessera.Counter.
        luart::Module(lua, "").Class<Counter>("GlobalCounter");
    }
};

TEST_F(BindingTest, StaticAndInstanceMembers) {
    // The value goes 0, 5, 6, 60 through the method, the property and the field in turn, so every
    // way has to act on the same integer. Double then gives 120.
    luart::Values r = Run(R"(
        local c = Tessera.Counter.New()
        c:Add(5)
        c.Value = c.Value + 1
        c.value = c.value * 10
        return Tessera.Util.Float(1.25), c:Add(0), c.Count, c:Double(), c.id,
               Tessera.Util.counter, Tessera.Util.Version, Tessera.Util.Sum(1), Tessera.Util.Sum(1, 2)
    )");
    EXPECT_EQ(r.at(0).AsNumber(), 2.5);
    EXPECT_EQ(r.at(1).AsNumber(), 60);
    EXPECT_EQ(r.at(2).AsNumber(), 60);
    EXPECT_EQ(r.at(3).AsNumber(), 120);
    EXPECT_EQ(r.at(4).AsNumber(), 9);
    EXPECT_EQ(r.at(5).AsNumber(), 7);
    EXPECT_EQ(r.at(6).AsString(), "1.0");
    EXPECT_EQ(r.at(7).AsNumber(), 101);
    EXPECT_EQ(r.at(8).AsNumber(), 3);
    Run("Tessera.Util.counter = 11");
    EXPECT_EQ(Util::counter, 11);
    // The counter is a C++ static and outlives this test's Lua state, so the 7 it began with is
    // put back.
    Util::counter = 7;
    // A class registered at the top level shares the class but is reachable without a module.
    EXPECT_EQ(Run("return type(GlobalCounter)").at(0).AsString(), "table");
}

TEST_F(BindingTest, OverloadsByCountAndType) {
    // The number of arguments picks Kind2, and the type decides between the other two. Lua's 3.0
    // is a number with a whole value, so it goes to the int version.
    luart::Values r =
        Run("local U = Tessera.Util return U.Kind(1), U.Kind('s'), U.Kind(1, 2), U.Kind(3.0)");
    EXPECT_EQ(r.at(0).AsString(), "int");
    EXPECT_EQ(r.at(1).AsString(), "string");
    EXPECT_EQ(r.at(2).AsString(), "two");
    EXPECT_EQ(r.at(3).AsString(), "int");
}

TEST_F(BindingTest, MisuseIsAScriptErrorNamingClassAndMember) {
    struct Case {
        const char* code;
        const char* message;
    };
    // With one candidate for the given count, the message names the bad argument, as for Kind(1,
    // 'x'); with several, as for Kind(true), it lists the types received. For methods self is not
    // counted, so c:Add() got 0 arguments, and a call with a dot instead of a colon fails on self
    // before anything else.
    const Case cases[] = {
        {"Tessera.Util.Float('x')", "Tessera.Util.Float: argument #1 expected number, got string"},
        {"Tessera.Util.Float()", "Tessera.Util.Float: expected 1 argument, got 0"},
        {"Tessera.Util.Float(1, 2)", "Tessera.Util.Float: expected 1 argument, got 2"},
        {"Tessera.Util.Sum()", "Tessera.Util.Sum: expected 1 to 2 arguments, got 0"},
        {"Tessera.Util.Kind(true)", "Tessera.Util.Kind: no overload takes (boolean)"},
        {"Tessera.Util.Kind(1, 'x')", "Tessera.Util.Kind: argument #2 expected number, got string"},
        {"local c = Tessera.Counter.New() c.Count = 3", "Tessera.Counter.Count is read-only"},
        {"local c = Tessera.Counter.New() c.id = 3", "Tessera.Counter.id is read-only"},
        {"Tessera.Util.Version = '2'", "Tessera.Util.Version is read-only"},
        {"local c = Tessera.Counter.New() c.Value = 'x'",
         "Tessera.Counter.Value: value expected number, got string"},
        {"local c = Tessera.Counter.New() c.nothing = 1",
         "Tessera.Counter.nothing: no such property"},
        {"local c = Tessera.Counter.New() c.Add(5)",
         "Tessera.Counter.Add: self expected Tessera.Counter, got number"},
        {"local c = Tessera.Counter.New() c:Add()",
         "Tessera.Counter.Add: expected 1 argument, got 0"},
        {"Tessera.Counter.Add(Tessera.Square.New(1), 1)",
         "Tessera.Counter.Add: self expected Tessera.Counter, got Tessera.Square"},
        {"local c = Tessera.Counter.New() c:Fail()", "Tessera.Counter.Fail: counter broke"},
        {"Tessera.Shape.Describe(Tessera.Counter.New())",
         "Tessera.Shape.Describe: argument #1 expected Tessera.Shape, got Tessera.Counter"},
        {"Tessera.Shape.Describe(nil)",
         "Tessera.Shape.Describe: argument #1 expected Tessera.Shape, got nil"},
        {"Tessera.Layer.Top = 3", "Tessera.Layer.Top is read-only"},
        {"Tessera.Layer.Other = 3", "Tessera.Layer.Other is read-only"},
        {"Tessera.Layer.IntToEnum(7)",
         "Tessera.Layer.IntToEnum: 7 is not a value of Tessera.Layer"},
        {"Tessera.Vec2.New(1)", "Tessera.Vec2.New: expected 2 arguments, got 1"},
    };
    for (const Case& c : cases) {
        std::string err = ScriptErrorOf(c.code);
        EXPECT_THAT(err, HasSubstr(c.message)) << c.code;
        EXPECT_THAT(err, HasSubstr("[string \"chunk\"]:1:")) << "no script location: " << c.code;
    }
    // The state survives all of it.
    EXPECT_EQ(Run("return Tessera.Util.Float(2)").at(0).AsNumber(), 4);
}

TEST_F(BindingTest, BaseMembersOnDerivedObjects) {
    // Methods, fields and static functions of the base are all reached through the derived class.
    // The area of 9 shows that the call went to Square's override, as Shape's own returns 0.
    luart::Values r = Run(R"(
        local s = Tessera.Square.New(3)
        local fromFactory = Tessera.Shape.MakeSquare(2)
        return s:Area(), s:Name(), s.name, s.side, Tessera.Shape.Describe(s),
               tostring(fromFactory.side), Tessera.Square.Describe(s)
    )");
    EXPECT_EQ(r.at(0).AsNumber(), 9);
    EXPECT_EQ(r.at(1).AsString(), "square");
    EXPECT_EQ(r.at(2).AsString(), "square");
    EXPECT_EQ(r.at(3).AsNumber(), 3);
    EXPECT_EQ(r.at(4).AsString(), "square:9");
    EXPECT_EQ(r.at(5).AsString(), "2");         // pushed as Shape, seen as its dynamic class Square
    EXPECT_EQ(r.at(6).AsString(), "square:9");  // class tables see base statics too
}

// Accessors met through a base are remembered on the derived class: the first access and every
// later one (also from a compiled loop) reach the same member and fail the same way.
TEST_F(BindingTest, InheritedAccessorsAfterTheFirstAccess) {
    // Odd rounds use made and even ones use s, so made was last written in round 299 and s in
    // round 300. Two objects of one class, with a Counter in between, check that what is
    // remembered belongs to the class and not to an object.
    luart::Values r = Run(R"(
        local s, made, c = Tessera.Square.New(2), Tessera.Shape.MakeSquare(1), Tessera.Counter.New()
        local seen = {}
        for i = 1, 300 do
          local o = i % 2 == 0 and s or made
          o.name = "sq" .. i
          seen[i] = o.name .. "/" .. o.Label
          c.Value = i
        end
        return seen[1], seen[300], c.Value, s.side, made.name
    )");
    EXPECT_EQ(r.at(0).AsString(), "sq1/sq1");
    EXPECT_EQ(r.at(1).AsString(), "sq300/sq300");
    EXPECT_EQ(r.at(2).AsNumber(), 300);
    EXPECT_EQ(r.at(3).AsNumber(), 2);
    EXPECT_EQ(r.at(4).AsString(), "sq299");

    struct Case {
        const char* code;
        const char* message;
    };
    // Errors on inherited members name the class that declares them, Tessera.Shape, while an
    // unknown name is reported for the object's own class. The first two snippets differ in
    // reading Label before the write, so that the failure is the same whether or not the getter
    // was met first.
    const Case cases[] = {
        {"local s = Tessera.Square.New(1) local l = s.Label s.Label = 'x'",
         "Tessera.Shape.Label is read-only"},
        {"local s = Tessera.Square.New(1) s.Label = 'x'", "Tessera.Shape.Label is read-only"},
        {"local s = Tessera.Square.New(1) s.name = 'a' s.name = {}",
         "Tessera.Shape.name: value expected string, got table"},
        {"local s = Tessera.Square.New(1) local n = s.name s.nothing = 1",
         "Tessera.Square.nothing: no such property"},
    };
    for (const Case& c : cases) {
        for (int pass = 0; pass < 2; ++pass) {  // the second pass finds the remembered accessors
            std::string err = ScriptErrorOf(c.code);
            EXPECT_THAT(err, HasSubstr(c.message)) << c.code;
            EXPECT_THAT(err, HasSubstr("[string \"chunk\"]:1:")) << c.code;
        }
    }
}

// A property registered again under its name replaces both accessors, also on objects that
// scripts already hold.
TEST_F(BindingTest, PropertyRegisteredAgainReplacesItsAccessors) {
    // Kept in a global so that the object is older than both registrations that follow.
    Run("held = Tessera.Counter.New() held.Value = 4");
    // Opening the class again under its name adds to it. A getter alone also takes the earlier
    // setter away, so the property turns read-only, while the stored 4 is untouched.
    luart::Module(lua, "Tessera").Class<Counter>("Counter").Property("Value", &Counter::Get);
    EXPECT_EQ(Run("return held.Value").at(0).AsNumber(), 4);
    EXPECT_THAT(ScriptErrorOf("held.Value = 5"), HasSubstr("Tessera.Counter.Value is read-only"));
    luart::Module(lua, "Tessera")
        .Class<Counter>("Counter")
        .Property(
            "Value", [](const Counter& c) { return c.value * 10; },
            [](Counter& c, int v) { c.value = v + 1; });
    // Setting 1 stores 1 + 1 = 2 and reading gives 2 * 10 = 20. No other mix of the old and new
    // accessors gives 20: the new setter with the old getter gives 2, the old setter with the new
    // getter 10.
    EXPECT_EQ(Run("held.Value = 1 return held.Value").at(0).AsNumber(), 20);
}

TEST_F(BindingTest, EnumsAreReadOnlyWithIntToEnum) {
    // Reading an unknown name gives nil, whereas writing one is an error, as the misuse cases
    // show. The setmetatable call goes through pcall, whose first result is false when the call is
    // refused.
    luart::Values r = Run(R"(
        local L = Tessera.Layer
        return L.Background, L.Top, L.Header, L.IntToEnum(14) == L.Header, L.Missing,
               pcall(setmetatable, L, {})
    )");
    EXPECT_EQ(r.at(0).AsNumber(), 0);
    EXPECT_EQ(r.at(1).AsNumber(), 4);
    EXPECT_EQ(r.at(2).AsNumber(), 14);
    EXPECT_TRUE(r.at(3).AsBool());
    EXPECT_TRUE(r.at(4).IsNil());
    EXPECT_FALSE(r.at(5).AsBool());  // the metatable is locked
}

TEST_F(BindingTest, EqualityAndTextForm) {
    // The sum is (1 + 2, 2 + 1) = (3, 3), with a squared length of 18. Two vectors with equal
    // fields compare equal through Equality(); Counter has no such registration, so its objects
    // equal just themselves. A class without ToString() still shows its name in front of the text.
    luart::Values r = Run(R"(
        local a, b = Tessera.Vec2.New(1, 2), Tessera.Vec2.New(1, 2)
        local c = Tessera.Vec2.New(2, 1)
        local sum = Tessera.Vec2.Add(a, c)
        local n1, n2 = Tessera.Counter.New(), Tessera.Counter.New()
        n1:Add(3)
        return a == b, a == c, sum.x, sum.y, sum:Length2(), n1 == n1, n1 == n2, tostring(n1),
               tostring(a):match("^Tessera.Vec2: ") ~= nil
    )");
    EXPECT_TRUE(r.at(0).AsBool());
    EXPECT_FALSE(r.at(1).AsBool());
    EXPECT_EQ(r.at(2).AsNumber(), 3);
    EXPECT_EQ(r.at(3).AsNumber(), 3);
    EXPECT_EQ(r.at(4).AsNumber(), 18);
    EXPECT_TRUE(r.at(5).AsBool());
    EXPECT_FALSE(r.at(6).AsBool());
    EXPECT_EQ(r.at(7).AsString(), "Counter(3)");
    EXPECT_TRUE(r.at(8).AsBool());
    // Value types are copies: changing one leaves the other.
    EXPECT_EQ(Run("local a = Tessera.Vec2.New(1, 2) local b = Tessera.Vec2.Add(a, "
                  "Tessera.Vec2.New(0, 0)) "
                  "b.x = 9 return a.x")
                  .at(0)
                  .AsNumber(),
              1);
}

TEST_F(BindingTest, RecordsAreSharedNotCopied) {
    // Set the static anew, as it is shared by the whole process and not reset by the fixture.
    Records::current = std::make_shared<Record>();
    Records::current->score = 5;
    // Both calls have to yield the same Lua object, not two wrappers around one record. Otherwise
    // rawequal would fail and t[b] would miss the entry stored under a, since table keys go by
    // identity. The score ends at 5 + 10 = 15.
    luart::Values r = Run(R"(
        local a, b = Tessera.Record.Get(), Tessera.Record.Get()
        a.score = a.score + 10
        b.name = "alice"
        local t = {[a] = "keyed"}
        return rawequal(a, b), a == b, t[b]
    )");
    EXPECT_TRUE(r.at(0).AsBool());
    EXPECT_TRUE(r.at(1).AsBool());
    EXPECT_EQ(r.at(2).AsString(), "keyed");
    EXPECT_EQ(Records::current->score, 15);
    EXPECT_EQ(Records::current->name, "alice");
    // A script keeps the record alive after C++ lets go.
    Run("held = Tessera.Record.Get()");
    // A weak pointer watches the record without owning it, so after the reset the script's
    // reference is the one thing left to keep it alive.
    std::weak_ptr<Record> weak = Records::current;
    Records::current.reset();
    EXPECT_FALSE(weak.expired());
    EXPECT_EQ(Run("return held.name").at(0).AsString(), "alice");
    Run("held = nil");
    // Lua runs a userdata's finaliser in one collection and frees its memory in a later one, so
    // two full cycles leave nothing of it pending.
    lua.FullGC();
    lua.FullGC();
    EXPECT_TRUE(weak.expired());
}

TEST_F(BindingTest, ByteBuffersKeepEmbeddedZeros) {
    // The raw C++ string hands the backslashes to Lua, which turns each \0 into a zero byte. The
    // six bytes have to come back whole; a conversion that stopped at the first zero would deliver
    // just the "a".
    luart::Values r = Run(R"(
        local out = Tessera.Util.Reverse("a\0b\0\0c")
        return out, #out
    )");
    EXPECT_EQ(r.at(0).AsBytes(), (std::vector<std::uint8_t>{'c', 0, 0, 'b', 0, 'a'}));
    EXPECT_EQ(r.at(1).AsNumber(), 6);
    // The other direction: a byte vector given to a script function arrives as a Lua string of
    // length 3 whose second byte is zero.
    luart::FunctionRef len = Run("return function(s) return #s, s:byte(2) end").at(0).AsFunction();
    luart::Values lr = len.Call({std::vector<std::uint8_t>{1, 0, 2}});
    EXPECT_EQ(lr.at(0).AsNumber(), 3);
    EXPECT_EQ(lr.at(1).AsNumber(), 0);
}

TEST_F(BindingTest, Int64BeyondDoublePrecisionRoundTrips) {
    // The same number that Big returns, one above a power of two, so any rounding to a double
    // shows as a difference of 1.
    const std::int64_t big = (std::int64_t(1) << 60) + 1;
    // The arithmetic runs in the script: w is v + 1, so w - 2 is v - 1, exactly 2^60. The last
    // comparison sets v against 2^60 itself; as doubles the two would be equal and the result
    // false. 2^52 still fits a double exactly, so Echo64 gives it back as an ordinary number.
    luart::Values r = Run(R"(
        local U = Tessera.Util
        local v = U.Big()
        local w = v + 1
        return v, luart.int64tostring(v), tostring(w - 2), U.Echo64(v) == v, luart.isint64(v),
               U.Echo64(2^52), luart.isint64(U.Echo64(2^52)), tostring(luart.int64("-9223372036854775807")),
               v > luart.int64("1152921504606846976")
    )");
    EXPECT_EQ(r.at(0).AsInteger(), big);
    EXPECT_EQ(r.at(1).AsString(), "1152921504606846977");
    EXPECT_EQ(r.at(2).AsString(), "1152921504606846976");
    EXPECT_TRUE(r.at(3).AsBool());
    EXPECT_TRUE(r.at(4).AsBool());
    EXPECT_EQ(r.at(5).AsNumber(), 4503599627370496.0);
    EXPECT_FALSE(r.at(6).AsBool());  // small values stay numbers
    EXPECT_EQ(r.at(7).AsString(), "-9223372036854775807");
    EXPECT_TRUE(r.at(8).AsBool());
    // From C++ through a handle and back.
    luart::FunctionRef echo = Run("return function(v) return v, v - 1 end").at(0).AsFunction();
    // The value goes in as a call argument and comes back as a result, untouched and after a
    // subtraction in Lua, so both conversions at the call boundary are checked apart from the
    // bound functions.
    luart::Values e = echo.Call({luart::Value(big)});
    EXPECT_EQ(e.at(0).AsInteger(), big);
    EXPECT_EQ(e.at(1).AsInteger(), big - 1);
}

}  // namespace
