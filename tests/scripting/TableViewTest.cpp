// A table view whose rows come from a script: rows, heights and cells asked of the script table,
// cells recycled while the list scrolls, and the script's mistakes answered with defaults.
#include "engine/anim/Animator.h"
#include "engine/ui/TableView.h"
#include "engine/ui/UI.h"
#include "scripting/components/LuaComponent.h"
#include "scripting/components/LuaTableViewDataSource.h"
#include "tests/scripting/Fixture.h"

namespace scripting_test {

using engine::GameObject;
using engine::LogType;
using engine::RectTransform;
using engine::TableView;
using engine::TableViewCell;
using Tessera::LuaComponent;
using Tessera::LuaTableViewDataSource;

constexpr const char* kCreateObject = R"(
function CreateObject(path, go) return require(path).New(go) end
)";

// 1,000 rows of 20 units, every tenth answering 0 (the template's 30); cells show their row.
// `mode` selects a mistake for the tests of bad scripts.
constexpr const char* kList = R"(
local L = {} L.__index = L
function L.New(go) return setmetatable({ fills = 0 }, L) end
function L:Rows()
    if mode == 'error' then error('no rows today') end
    if mode ~= nil and mode ~= 'fill-error' and mode ~= 'destroy-cell' and mode ~= 'destroy-list' then
        return rowsAnswer
    end
    return 1000
end
function L:Height(row)
    if mode == 'fill-error' and row == 3 then error('bad height') end
    if mode == 'fill-error' and row == 4 then return 'tall' end
    if row % 10 == 0 then return 0 end
    return 20
end
function L:Fill(row, cell)
    self.fills = self.fills + 1
    if mode == 'fill-error' and row == 2 then error('cannot fill') end
    if mode == 'destroy-cell' and row == 1 then Engine.Object.DestroyImmediate(cell) return end
    if mode == 'destroy-list' and row == 1 then Engine.Object.DestroyImmediate(listObject) return end
    if type(cell) == 'table' then cell.row = row return end
    cell:GetComponent('Text').text = 'row ' .. row
end
return L
)";

class TableViews : public ScriptHost {
protected:
    void SetUp() override {
        ScriptHost::SetUp();
        Script("List.lua", kList);
        Script("CellScript.lua",
               "local C = {} C.__index = C function C.New() return setmetatable({}, C) end "
               "return C");
        Boot();
        L().DoString(kCreateObject);
    }

    // Canvas > List (100 tall, scroll view + table view) > Content; a cell template (30 tall,
    // reuse id "row") outside the canvas; the script table on its own object.
    void Build(const std::string& getRows = "Rows", bool cellScript = false) {
        player->BeginBuild();
        GameObject* canvas = GameObject::Create("Canvas", true);
        canvas->AddComponent<engine::Canvas>();
        list = GameObject::Create("List", true);
        list->transform()->SetParent(canvas->transform());
        RT(list)->SetSizeDelta({200, 100});
        auto* scroll = list->AddComponent<engine::ScrollRect>();
        GameObject* content = GameObject::Create("Content", true);
        content->transform()->SetParent(list->transform());
        scroll->content = engine::Ref<RectTransform>(RT(content));
        view = list->AddComponent<TableView>();
        cell = GameObject::Create("Cell", true);
        RT(cell)->SetSizeDelta({200, 30});
        cell->AddComponent<TableViewCell>()->reuseIdentifier = "row";
        cell->AddComponent<engine::Text>();
        if (cellScript) cell->AddComponent<LuaComponent>()->LuaFilePath = "CellScript";
        cell->SetActive(false);
        GameObject* scripted = GameObject::Create("Rows");
        lua = scripted->AddComponent<LuaComponent>();
        lua->LuaFilePath = "List";
        source = list->AddComponent<LuaTableViewDataSource>();
        source->_luaComponent = engine::Ref<LuaComponent>(lua);
        source->_tableView = engine::Ref<TableView>(view);
        source->_cellPrefab = engine::Ref<GameObject>(cell);
        source->_getNumberOfRows = getRows;
        source->_getHeightForRow = "Height";
        source->_getCellForRow = "Fill";
        player->EndBuild();
        L().DoString("listObject = nil");
    }
    void FreshLog() {
        log.reset();
        log = std::make_unique<testing_support::LogCapture>();
    }
    static RectTransform* RT(GameObject* go) { return static_cast<RectTransform*>(go->transform()); }
    RectTransform* Content() { return view->scrollRect->content.get(); }
    std::string TextOf(TableViewCell* c) { return c->gameObject()->GetComponent<engine::Text>()->text; }

    GameObject* list = nullptr;
    GameObject* cell = nullptr;
    TableView* view = nullptr;
    LuaComponent* lua = nullptr;
    LuaTableViewDataSource* source = nullptr;
};

TEST_F(TableViews, RowsComeFromTheScriptAndCellsAreRecycledWhileScrolling) {
    Build();
    Frames(1);
    ASSERT_EQ(view->rowCount(), 1000);
    // Every tenth row answered 0 and got the template's height.
    EXPECT_FLOAT_EQ(view->RowHeight(0), 30);
    EXPECT_FLOAT_EQ(view->RowHeight(1), 20);
    EXPECT_FLOAT_EQ(view->contentHeight(), 100 * 30 + 900 * 20);
    EXPECT_FLOAT_EQ(Content()->sizeDelta().y, view->contentHeight());
    // 100 units show rows 0 (30) + 1..3 (60) + part of 4.
    EXPECT_EQ(view->firstVisibleRow(), 0);
    EXPECT_EQ(view->lastVisibleRow(), 4);
    EXPECT_EQ(source->_numInstancesCreated, 5);
    EXPECT_EQ(view->GetCellForRow(0)->gameObject()->name(), "VisibleCounterCellInstance_1");
    EXPECT_EQ(view->GetCellForRow(4)->gameObject()->name(), "VisibleCounterCellInstance_5");

    // Scroll to the end and back, 7 units a frame: cells only ever come from the pool after the
    // first screen, and every cell in view shows its own row at its own place.
    int mostInView = 0;
    for (int frame = 0; frame < 6000 && Content()->anchoredPosition().y < view->contentHeight(); ++frame) {
        Content()->SetAnchoredPosition(1, Content()->anchoredPosition().y + (7));
        Frames(1);
        mostInView = std::max(mostInView, view->lastVisibleRow() - view->firstVisibleRow() + 1);
        for (int row = view->firstVisibleRow(); row >= 0 && row <= view->lastVisibleRow(); ++row) {
            TableViewCell* c = view->GetCellForRow(row);
            ASSERT_NE(c, nullptr) << row;
            ASSERT_EQ(TextOf(c), "row " + std::to_string(row));
            ASSERT_FLOAT_EQ(static_cast<RectTransform*>(c->transform())->anchoredPosition().y,
                            -view->RowTop(row));
            ASSERT_EQ(c->row(), row);
        }
    }
    EXPECT_EQ(view->lastVisibleRow(), 999);
    EXPECT_LE(source->_numInstancesCreated, mostInView + 1);
    view->ScrollToRow(0);
    Frames(1);
    EXPECT_EQ(view->firstVisibleRow(), 0);
    EXPECT_LE(source->_numInstancesCreated, mostInView + 1);
    // Reused cells keep the names they were made with.
    for (int row = 0; row <= view->lastVisibleRow(); ++row)
        EXPECT_EQ(view->GetCellForRow(row)->gameObject()->name().rfind("VisibleCounterCellInstance_", 0), 0u);
    EXPECT_EQ(log->Count(LogType::Error), 0);
}

TEST_F(TableViews, RowCountsThatDoNotConvertGiveNoRows) {
    struct Case {
        const char* answer;  // Lua expression for the count
        int rows;
        bool logged;
    } cases[] = {
        {"nil", 0, false},       {"12", 12, false},   {"12.5", 12, false}, {"13.5", 14, false},
        {"'7'", 7, false},       {"true", 1, false},  {"-5", 0, false},    {"'seven'", 0, true},
        {"{}", 0, true},         {"1e12", 0, true},
    };
    for (const Case& c : cases) {
        FreshLog();
        L().DoString(std::string("mode = 'answer' rowsAnswer = ") + c.answer);
        Build();
        Frames(1);
        EXPECT_EQ(view->rowCount(), c.rows) << c.answer;
        EXPECT_EQ(log->Count(LogType::Error) > 0, c.logged) << c.answer;
        engine::Object::DestroyImmediate(list);
    }
    // No function of that name, or no name: no rows, nothing logged.
    L().DoString("mode = nil");
    FreshLog();
    for (const char* name : {"Missing", ""}) {
        Build(name);
        Frames(1);
        EXPECT_EQ(view->rowCount(), 0) << name;
        engine::Object::DestroyImmediate(list);
    }
    EXPECT_EQ(log->Count(LogType::Error), 0);
}

TEST_F(TableViews, ScriptErrorsAreLoggedAndTheDefaultsUsed) {
    L().DoString("mode = 'error'");
    Build();
    Frames(2);
    EXPECT_EQ(view->rowCount(), 0);
    EXPECT_TRUE(Logged(LogType::Error, "no rows today"));

    L().DoString("mode = 'fill-error'");
    Build();
    Frames(1);
    ASSERT_EQ(view->rowCount(), 1000);
    EXPECT_TRUE(Logged(LogType::Error, "bad height"));
    EXPECT_FLOAT_EQ(view->RowHeight(3), 30);  // the error: the template's height
    EXPECT_FLOAT_EQ(view->RowHeight(4), 30);  // 'tall' does not convert
    EXPECT_TRUE(Logged(LogType::Error, "cannot fill"));
    // The row whose fill failed still has its cell; the list goes on.
    ASSERT_NE(view->GetCellForRow(2), nullptr);
    ASSERT_NE(view->GetCellForRow(1), nullptr);
    EXPECT_EQ(TextOf(view->GetCellForRow(1)), "row 1");
}

TEST_F(TableViews, ScriptsThatDestroyTheirCellOrTheListDoNotBreakTheFrame) {
    L().DoString("mode = 'destroy-cell'");
    Build();
    Frames(2);
    EXPECT_EQ(view->GetCellForRow(1), nullptr);  // its cell is gone; the others are there
    EXPECT_NE(view->GetCellForRow(2), nullptr);

    engine::Object::DestroyImmediate(list);
    L().DoString("mode = 'destroy-list'");
    Build();
    engine::Ref<GameObject> alive(list);
    L().DoString("listObject = Engine.GameObject.Find('List')");
    Frames(3);
    EXPECT_FALSE(alive);
    EXPECT_EQ(log->Count(LogType::Exception), 0);
}

TEST_F(TableViews, ReusedCellsLoseTheirAnimatorAndScriptedCellsGetTheirTable) {
    Build("Rows", /*cellScript=*/true);
    cell->AddComponent<engine::Animator>();
    Frames(1);
    TableViewCell* first = view->GetCellForRow(0);
    ASSERT_NE(first, nullptr);
    // The fill got the cell's own script table (it wrote `row` into it).
    auto* lc = first->gameObject()->GetComponent<LuaComponent>();
    ASSERT_TRUE(lc && lc->IsBound());
    EXPECT_EQ(lc->LuaModule().Get("row").AsNumber(), 0);
    EXPECT_TRUE(first->gameObject()->GetComponent<engine::Animator>()->enabled());
    // Scrolled far: row 0's cell comes back for a later row with its animator off.
    Content()->SetAnchoredPosition(1, 400);
    Frames(1);
    EXPECT_FALSE(first->gameObject()->GetComponent<engine::Animator>()->enabled());
    EXPECT_GT(first->row(), 0);
    EXPECT_EQ(lc->LuaModule().Get("row").AsNumber(), first->row());
}

}  // namespace scripting_test
