// The composite formatter: placeholders, alignment, numeric specifiers, escaped braces, and the
// errors of malformed formats and indexes past the arguments.
#include <gtest/gtest.h>

#include <initializer_list>

#include "base/CompositeFormat.h"

using namespace base;

namespace {

// The tests run tables of formats through two forms of CompositeFormat, one taking typed FormatArg
// values and one taking plain strings. Good formats are compared with their full output, and bad
// ones must raise FormatError, with the exact message checked for typed arguments. Each check
// prints its format, so a failing row can be found in the table.
const std::string kIndexError =
    "Index (zero based) must be greater than or equal to zero and less than the size of the "
    "argument list.";

// The span only points at the braced list, which lives until the end of the calling expression;
// that is long enough because the result is a separate string.
std::string Format(std::string_view f, std::initializer_list<FormatArg> args) {
    return CompositeFormat(f, std::span<const FormatArg>(args.begin(), args.size()));
}

}  // namespace

TEST(CompositeFormat, Placeholders) {
    struct Case {
        const char* format;
        std::vector<FormatArg> args;
        const char* expected;
    };
    // A positive width aligns right and a negative one left, so 42 in width 5 gets three spaces
    // before or after it. D4 counts digits without the sign: -7 becomes -0007. A null argument
    // prints nothing.
    const Case cases[] = {
        {"recv a invalid length {0} packet,close session {1}, remote {2}",
         {60001, 7, ""},
         "recv a invalid length 60001 packet,close session 7, remote "},
        {"{1}{0}{1}", {"a", "b"}, "bab"},
        {"{{literal}} {0}", {true}, "{literal} True"},
        {"[{0,5}] [{0,-5}]", {42}, "[   42] [42   ]"},
        {"{0:X8} {1:x} {2:D4}", {0x9E3779B9u, 255, -7}, "9E3779B9 ff -0007"},
        {"{0:F3} {1:N0}", {3.14159, 1234567}, "3.142 1,234,567"},
        {"{0} and {1}", {nullptr, 'c'}, " and c"},
        {"no placeholders", {}, "no placeholders"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompositeFormat(c.format, std::span<const FormatArg>(c.args)), c.expected)
            << c.format;
}

TEST(CompositeFormat, MalformedFormatsRaise) {
    struct Case {
        const char* format;
        const char* message;
    };
    // Every row runs with a single argument, so 0 is the only valid index. "{5,3:X}" is well
    // formed and therefore reports the index, not the syntax; "{0:Z}" parses too but names an
    // unknown specifier.
    const Case cases[] = {
        {"{1}", kIndexError.c_str()},
        {"{5,3:X}", kIndexError.c_str()},
        {"{", "Input string was not in a correct format."},
        {"}", "Input string was not in a correct format."},
        {"{x}", "Input string was not in a correct format."},
        {"{0", "Input string was not in a correct format."},
        {"{0,}", "Input string was not in a correct format."},
        {"{0:X{}", "Input string was not in a correct format."},
        {"{0:Z}", "Format specifier was invalid."},
    };
    for (const Case& c : cases) {
        // An exception of another type is not caught here and fails the test.
        try {
            Format(c.format, {1});
            ADD_FAILURE() << c.format << " did not raise";
        } catch (const FormatError& ex) {
            EXPECT_EQ(std::string(ex.what()), c.message) << c.format;
        }
    }
}

// Text arguments (log lines): alignment pads the text, a format item leaves text as it is, an
// index may repeat or be skipped, extra arguments are ignored.
TEST(CompositeFormat, TextArguments) {
    // In "{0,5}|{0:N2}" the text 7 is padded with four spaces, while N2 leaves it unchanged
    // because the argument is text, not a number.
    struct Case {
        const char* format;
        std::vector<std::string> args;
        const char* expect;  // nullptr: a format error
    } cases[] = {
        {"{0}", {"a"}, "a"},
        {"{1}-{0}", {"a", "b"}, "b-a"},
        {"{1}", {"a", "b", "c"}, "b"},
        {"{{literal}} {0}", {"x"}, "{literal} x"},
        {"{{0}}", {}, "{0}"},
        {"{0,5}|{0:N2}", {"7"}, "    7|7"},
        {"{0 }", {"a"}, "a"},
        {"", {}, ""},
        {"{1}", {"only one"}, nullptr},
        {"{0}", {}, nullptr},
        {"{x}", {"a"}, nullptr},
        {"{-1}", {"a"}, nullptr},
        {"open {0", {"a"}, nullptr},
        {"close }", {}, nullptr},
        {"{}", {"a"}, nullptr},
    };
    for (const Case& c : cases) {
        // The null marker must be tested first, since comparing a string with a null pointer is
        // undefined.
        if (c.expect)
            EXPECT_EQ(CompositeFormat(c.format, c.args), c.expect) << c.format;
        else
            EXPECT_THROW(CompositeFormat(c.format, c.args), FormatError) << c.format;
    }
}

// Callers that know only the standard exceptions still catch it.
TEST(CompositeFormat, ErrorIsAnInvalidArgument) {
    // The vector type is spelled out to select the text form of the call.
    EXPECT_THROW(CompositeFormat("{", std::vector<std::string>{}), std::invalid_argument);
}
