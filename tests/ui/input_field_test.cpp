// A text box as a player uses it: the selection by keys (shift with the arrows, home, end;
// ctrl+A), by a drag across the text, by a double click and by shift+click; typing and
// backspace replace it; ctrl+C / ctrl+X / ctrl+V go through the device's clipboard, pastes
// obey the character limit, the content type and the validation delegate, password fields never
// give their text away. The drawn selection against a reviewed PNG
// (tests/render/golden/input_selection_800x600.png). Double clicks are the mouse's: a touch's
// pointer ends with its finger.
#include <algorithm>
#include <filesystem>
#include <initializer_list>

#include "Fixture.h"
#include "engine/platform/Clipboard.h"
#include "engine/ui/FrameCapture.h"
#include "engine/ui/UIRenderer.h"
#include "tests/support/Golden.h"

using namespace ui_test;
namespace fs = std::filesystem;

namespace {

class TextBox : public UIFixture {
protected:
    // A 400x50 field at the canvas' centre; its label left aligned over the whole field.
    InputField* MakeField(const std::string& text = "") {
        auto* f = Node("field", canvas, {0, 0}, {400, 50})->AddComponent<InputField>();
        Box(f->gameObject(), {0.95f, 0.95f, 0.97f, 1});
        label = Node("label", f->gameObject(), {0, 0}, {400, 50})->AddComponent<Text>();
        label->fontSize = 28;
        label->color = {0.1f, 0.1f, 0.15f, 1};
        label->alignment = TextAnchor::MiddleLeft;
        label->raycastTarget = false;
        f->textComponent = label;
        f->caretBlinkRate = 0;
        f->SetTextWithoutNotify(text);
        field = f;
        return f;
    }
    void Focus() {
        events->SetSelectedGameObject(field->gameObject());
        Frame();
        ASSERT_TRUE(field->isFocused());
    }
    // Presses `key` with the modifiers held, and lets everything go again.
    void Chord(std::initializer_list<KeyCode> held, KeyCode key) {
        for (KeyCode k : held) input().Feed(InputEvent::Key(InputEvent::Kind::KeyDown, k));
        input().Feed(InputEvent::Key(InputEvent::Kind::KeyDown, key));
        Frame();
        input().Feed(InputEvent::Key(InputEvent::Kind::KeyUp, key));
        for (KeyCode k : held) input().Feed(InputEvent::Key(InputEvent::Kind::KeyUp, k));
        Frame();
    }
    void Ctrl(KeyCode key) { Chord({KeyCode::LeftControl}, key); }
    void Shift(KeyCode key, int times = 1) {
        for (int i = 0; i < times; ++i) Chord({KeyCode::LeftShift}, key);
    }
    // The screen point of the boundary before character `i` of the shown text (spaces
    // measured as no-break spaces: a layout gives trailing spaces no width).
    Vector2 Boundary(int i) {
        std::u32string shown = Decode(label->text).substr(0, static_cast<std::size_t>(i));
        std::replace(shown.begin(), shown.end(), U' ', U'\u00A0');
        const double w = UIRenderer::Current().textEngine().PreferredWidth(label->Settings(0, 0, 1),
                                                                           Encode(shown));
        return At(-200 + static_cast<float>(w), 0);
    }
    static std::u32string Decode(const std::string& s) {
        std::u32string out;
        for (std::size_t i = 0; i < s.size();) {
            const unsigned char b = static_cast<unsigned char>(s[i]);
            const std::size_t n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
            char32_t c = n == 1 ? b : n == 2 ? b & 0x1F : n == 3 ? b & 0x0F : b & 0x07;
            for (std::size_t k = 1; k < n && i + k < s.size(); ++k)
                c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
            out.push_back(c);
            i += n;
        }
        return out;
    }
    static std::string Encode(const std::u32string& s) {
        std::string out;
        for (char32_t c : s) {
            if (c < 0x80) {
                out += char(c);
            } else if (c < 0x800) {
                out += char(0xC0 | (c >> 6));
                out += char(0x80 | (c & 0x3F));
            } else {
                out += char(0xE0 | (c >> 12));
                out += char(0x80 | ((c >> 6) & 0x3F));
                out += char(0x80 | (c & 0x3F));
            }
        }
        return out;
    }
    void ExpectSelection(int anchor, int focus, const std::string& selected) {
        EXPECT_EQ(field->selectionAnchorPosition(), anchor);
        EXPECT_EQ(field->selectionFocusPosition(), focus);
        EXPECT_EQ(field->caretPosition(), focus);
        EXPECT_EQ(field->SelectedText(), selected);
    }
    // A left click of the mouse (a desk's pointer: its clicks count double clicks).
    void Click(Vector2 p) {
        Mouse(InputEvent::Kind::Move, p);
        Mouse(InputEvent::Kind::Down, p);
        Frame();
        Mouse(InputEvent::Kind::Up, p);
        Frame();
    }
    Clipboard& clipboard() { return player->context().Get<Clipboard>(); }

    InputField* field = nullptr;
    Text* label = nullptr;
};

TEST_F(TextBox, KeysExtendTheSelectionAndTypingReplacesIt) {
    MakeField();
    Focus();
    Type("hello world");
    ExpectSelection(11, 11, "");
    Shift(KeyCode::LeftArrow, 5);
    ExpectSelection(11, 6, "world");
    Shift(KeyCode::RightArrow);
    ExpectSelection(11, 7, "orld");
    Type("ORLD!");  // typing replaces the selection
    EXPECT_EQ(field->text(), "hello wORLD!");
    ExpectSelection(12, 12, "");
    Shift(KeyCode::Home);
    ExpectSelection(12, 0, "hello wORLD!");
    Key(KeyCode::RightArrow);  // an arrow without shift collapses to its side
    ExpectSelection(12, 12, "");
    Chord({KeyCode::LeftShift}, KeyCode::LeftArrow);
    Key(KeyCode::LeftArrow);
    ExpectSelection(11, 11, "");
    Key(KeyCode::Home);
    Shift(KeyCode::End);
    ExpectSelection(0, 12, "hello wORLD!");
    Type("\b");  // backspace takes the whole selection
    EXPECT_EQ(field->text(), "");
    ExpectSelection(0, 0, "");
    Type("abc");
    Ctrl(KeyCode::A);
    ExpectSelection(0, 3, "abc");
    Key(KeyCode::Delete);
    EXPECT_EQ(field->text(), "");
    // A refused character leaves the selection as it was.
    field->set_contentType(InputField::ContentType::IntegerNumber);
    Type("42");
    Ctrl(KeyCode::A);
    Type("x");
    EXPECT_EQ(field->text(), "42");
    ExpectSelection(0, 2, "42");
    // Scripts set the two ends; they are kept inside the text.
    field->set_selectionAnchorPosition(1);
    field->set_selectionFocusPosition(99);
    ExpectSelection(1, 2, "2");
}

TEST_F(TextBox, CopyCutAndPasteGoThroughTheDevicesClipboard) {
    MakeField("hello world");
    Focus();
    Ctrl(KeyCode::A);
    Ctrl(KeyCode::C);
    EXPECT_EQ(clipboard().GetText(), "hello world");
    EXPECT_EQ(field->text(), "hello world");
    Key(KeyCode::End);
    Shift(KeyCode::LeftArrow, 5);
    Ctrl(KeyCode::X);
    EXPECT_EQ(clipboard().GetText(), "world");
    EXPECT_EQ(field->text(), "hello ");
    Key(KeyCode::Home);
    Ctrl(KeyCode::V);
    EXPECT_EQ(field->text(), "worldhello ");
    ExpectSelection(5, 5, "");
    Shift(KeyCode::End);
    Ctrl(KeyCode::V);  // a paste replaces the selection
    EXPECT_EQ(field->text(), "worldworld");
    // Nothing selected: copy and cut leave the clipboard alone.
    clipboard().SetText("kept");
    Ctrl(KeyCode::C);
    Ctrl(KeyCode::X);
    EXPECT_EQ(clipboard().GetText(), "kept");
    EXPECT_EQ(field->text(), "worldworld");
}

TEST_F(TextBox, APasteIsTypedThroughTheLimitTheContentTypeAndTheValidation) {
    struct Case {
        const char* what;
        InputField::ContentType type;
        int limit;
        bool refuseX;
        const char* before;
        const char* pasted;
        const char* want;
    } cases[] = {
        {"the limit cuts the paste", InputField::ContentType::Standard, 8, false, "abc", "defghijk",
         "abcdefgh"},
        {"integers keep their digits", InputField::ContentType::IntegerNumber, 0, false, "",
         "12ab-3", "123"},
        {"a single line drops new lines", InputField::ContentType::Standard, 0, false, "",
         "two\nlines\r", "twolines"},
        {"the delegate refuses", InputField::ContentType::Standard, 0, true, "", "axbxc", "abc"},
        {"a name is capitalised", InputField::ContentType::Name, 0, false, "", "ada lovelace",
         "Ada Lovelace"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MakeField();
        field->set_contentType(c.type);
        field->characterLimit = c.limit;
        if (c.refuseX)
            field->onValidateInput = [](const std::string&, int, char32_t ch) -> char32_t {
                return ch == 'x' ? 0 : ch;
            };
        field->SetTextWithoutNotify(c.before);
        std::vector<std::string> changed;
        field->onValueChanged.Add([&](const std::string& s) { changed.push_back(s); });
        Focus();
        clipboard().SetText(c.pasted);
        Ctrl(KeyCode::V);
        EXPECT_EQ(field->text(), c.want);
        EXPECT_EQ(changed, (std::vector<std::string>{c.want})) << "one change for the paste";
        EXPECT_EQ(clipboard().GetText(), c.pasted) << "a paste leaves the clipboard";
        events->SetSelectedGameObject(nullptr);
        GameObject::DestroyImmediate(field->gameObject());
        Frame();
    }
}

TEST_F(TextBox, PasswordsNeverCopyAndReadOnlyFieldsNeverChange) {
    MakeField();
    field->set_contentType(InputField::ContentType::Password);
    Focus();
    Type("secret");
    EXPECT_EQ(label->text, "******");
    clipboard().SetText("before");
    Ctrl(KeyCode::A);
    Ctrl(KeyCode::C);
    Ctrl(KeyCode::X);
    EXPECT_EQ(clipboard().GetText(), "before");
    EXPECT_EQ(field->text(), "secret") << "no cut either";
    Ctrl(KeyCode::V);  // pasting into a password field is fine
    EXPECT_EQ(field->text(), "before");

    events->SetSelectedGameObject(nullptr);
    GameObject::DestroyImmediate(field->gameObject());
    MakeField("fixed");
    field->readOnly = true;
    Focus();
    Ctrl(KeyCode::A);
    Ctrl(KeyCode::C);
    EXPECT_EQ(clipboard().GetText(), "fixed") << "a read-only text copies";
    Ctrl(KeyCode::X);
    Ctrl(KeyCode::V);
    Type("zz\b");
    EXPECT_EQ(field->text(), "fixed");
}

TEST_F(TextBox, DragsDoubleClicksAndShiftClicksSelectWithThePointer) {
    MakeField("hello brave world");
    Frame();
    // A drag from inside "hello" to the end of "brave" (the press puts the caret, the drag
    // moves the focus).
    Drag(Boundary(1), Boundary(11), 6);
    ASSERT_TRUE(field->isFocused());
    ExpectSelection(1, 11, "ello brave");
    // A double click on "world" selects the word.
    Frame(12);  // the drag's press is no first click
    const Vector2 inWorld = Boundary(13) * 0.7f + Boundary(14) * 0.3f;
    Click(inWorld);
    ExpectSelection(13, 13, "");
    Click(inWorld);
    ExpectSelection(12, 17, "world");
    // A click puts the caret; shift+click grows the selection from there.
    Frame(12);
    Click(Boundary(2));
    ExpectSelection(2, 2, "");
    Frame(12);
    input().Feed(InputEvent::Key(InputEvent::Kind::KeyDown, KeyCode::LeftShift));
    Click(Boundary(8));
    input().Feed(InputEvent::Key(InputEvent::Kind::KeyUp, KeyCode::LeftShift));
    Frame();
    ExpectSelection(2, 8, "llo br");
    // A click past the end puts the caret at the end; a double click on a space selects it.
    Frame(12);
    Click(At(190, 0));
    ExpectSelection(17, 17, "");
    Frame(12);
    const Vector2 inSpace = Boundary(5) * 0.8f + Boundary(6) * 0.2f;
    Click(inSpace);
    Click(inSpace);
    ExpectSelection(5, 6, " ");
}

TEST_F(TextBox, TheSelectionIsDrawnBehindTheSelectedGlyphs) {
    Box(Node("bg", canvas, {0, 0}, {800, 600}), {0.2f, 0.22f, 0.3f, 1})->raycastTarget = false;
    MakeField("Select the middle word");
    field->selectionColor = {0.3f, 0.6f, 1.0f, 0.6f};
    Focus();
    Key(KeyCode::Home);
    for (int i = 0; i < 7; ++i) Key(KeyCode::RightArrow);
    Shift(KeyCode::RightArrow, 3);  // "the"
    ExpectSelection(7, 10, "the");
    ASSERT_NE(field->selectionHighlight(), nullptr);
    EXPECT_TRUE(field->selectionHighlight()->enabled());
    EXPECT_FALSE(field->caret()->enabled()) << "no caret over a selection";
    const gfx::Bitmap& frame = UIRenderer::Current().DrawNow();
    testing_support::ExpectFrameMatchesGolden(
        frame, fs::path(TESSERA_SOURCE_DIR) / "tests/render/golden/input_selection_800x600.png");
    // Once the edit ends, the highlight goes.
    Key(KeyCode::Return);
    EXPECT_FALSE(field->selectionHighlight()->enabled());
}

}  // namespace
