/*
 * Answers a table view's questions by calling script functions whose names come from scene data.
 * Awake hands this object to the view; from then on the view asks for row count, heights and
 * cells, and each answer looks its function up afresh through Function. Results pass through
 * ToNumber or ToInt32 before the view sees them, and script errors are caught here, so they do not
 * travel into the view's code.
 */
#include "scripting/components/LuaTableViewDataSource.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "engine/anim/Animator.h"
#include "engine/core/Debug.h"
#include "engine/core/Transform.h"
#include "engine/scene/FieldRegistry.h"
#include "engine/scene/SceneLoader.h"
#include "scripting/host/LuaManager.h"

namespace Tessera {

using engine::Debug;

namespace {

// The conversions the list's answers go through: numbers, numeric strings and booleans convert;
// anything else (and a number out of range) is an error with its reason.
bool ToNumber(const luart::Value& v, double& out, std::string& why) {
    // A Number goes through unchecked, even when it is NaN or infinite, so callers test the range
    // themselves.
    switch (v.GetType()) {
        case luart::Value::Type::Number:
        case luart::Value::Type::Integer:
            out = v.AsNumber();
            return true;
        case luart::Value::Type::Boolean:
            out = v.AsBool() ? 1 : 0;
            return true;
        case luart::Value::Type::String: {
            const std::string s = v.AsString();
            char* end = nullptr;
            // Text must be used up to its end, apart from trailing blanks: "42 " gives 42, "4x"
            // stops at the x and fails, and "1e999" overflows to infinity and fails. On failure
            // out may already be overwritten, so only the return value tells whether it counts.
            out = std::strtod(s.c_str(), &end);
            while (end && (*end == ' ' || *end == '\t')) ++end;
            if (!s.empty() && end && *end == '\0' && std::isfinite(out)) return true;
            why = "Input string was not in a correct format: '" + s + "'";
            return false;
        }
        default:
            why = "a script value of this kind cannot be converted to a number";
            return false;
    }
}

bool ToInt32(const luart::Value& v, int& out, std::string& why) {
    double d = 0;
    if (!ToNumber(v, d, why)) return false;
    // So 2.5 gives 2 and 3.5 gives 4. Rounding comes before the range test: 2147483647.4 still
    // fits, while 2147483647.5 rounds up to 2147483648 and is refused. The test has to precede the
    // cast, because casting a double outside the int range is undefined.
    const double r = std::nearbyint(d);  // to the nearest, halves to even
    if (!std::isfinite(r) || r < std::numeric_limits<int>::min() ||
        r > std::numeric_limits<int>::max()) {
        why = "Value was either too large or too small for an Int32.";
        return false;
    }
    out = static_cast<int>(r);
    return true;
}

}  // namespace

void LuaTableViewDataSource::Awake() {
    if (engine::TableView* tv = _tableView.get()) tv->SetDataSource(this);
}

// A function that is not none proves that _luaComponent was alive and bound at the lookup; the
// callers rely on this when they dereference _luaComponent straight afterwards without a check of
// their own.
luart::FunctionRef LuaTableViewDataSource::Function(const std::string& name) const {
    LuaComponent* lc = _luaComponent.get();
    if (!lc || name.empty()) return {};
    return lc->GetLuaFunction(name);
}

// The fallback height; 0 when the prefab is unset or destroyed, or its transform is not a
// RectTransform.
float LuaTableViewDataSource::TemplateHeight() const {
    engine::GameObject* prefab = _cellPrefab.get();
    auto* rt = prefab ? dynamic_cast<engine::RectTransform*>(prefab->transform()) : nullptr;
    return rt ? rt->rect().height : 0;
}

int LuaTableViewDataSource::GetNumberOfRowsForTableView(engine::TableView&) {
    luart::FunctionRef fn = Function(_getNumberOfRows);
    if (fn.IsNone()) return 0;
    try {
        luart::Values r = fn.CallMethod(_luaComponent->LuaModule(), {});
        if (r.empty() || r[0].IsNil()) return 0;
        int n = 0;
        std::string why;
        if (!ToInt32(r[0], n, why)) {
            Debug::LogError(why);
            return 0;
        }
        // A negative count is treated as an empty list: -3 gives 0, while the string "12" gives
        // 12.
        return n < 0 ? 0 : n;
    } catch (const luart::ScriptError& e) {
        LuaManager::ReportScriptError(e);
        return 0;
    }
}

float LuaTableViewDataSource::GetHeightForRowInTableView(engine::TableView&, int row) {
    luart::FunctionRef fn = Function(_getHeightForRow);
    if (!fn.IsNone()) {
        try {
            luart::Values r = fn.CallMethod(_luaComponent->LuaModule(), {luart::Value(row)});
            if (!r.empty() && !r[0].IsNil()) {
                double h = 0;
                std::string why;
                // The height is tested after narrowing to float, since that is what the view
                // receives: 1e-50 is positive as a double but 0 as a float, so it falls through to
                // the template's height, as do 0, negative numbers, NaN, nil and script errors.
                if (!ToNumber(r[0], h, why))
                    Debug::LogError(why);
                else if (static_cast<float>(h) > 0 && std::isfinite(static_cast<float>(h)))
                    return static_cast<float>(h);
            }
        } catch (const luart::ScriptError& e) {
            LuaManager::ReportScriptError(e);
        }
    }
    return TemplateHeight();
}

// Takes a cell from the view's reuse pool or copies the prefab, then lets the script fill it.
// Returns null without a prefab, when copying fails, or when the script destroys the cell.
engine::TableViewCell* LuaTableViewDataSource::GetCellForRowInTableView(engine::TableView& tableView,
                                                                        int row) {
    engine::GameObject* prefab = _cellPrefab.get();
    if (!prefab) return nullptr;
    engine::TableViewCell* pattern = prefab->GetComponent<engine::TableViewCell>();
    // Read from the prefab and used both for the pool lookup and for a cell component added below,
    // so that such copies can be found again under the same identifier.
    const std::string reuseId = pattern ? pattern->reuseIdentifier : std::string();
    engine::TableViewCell* cell = tableView.GetReusableCell(reuseId);
    if (!cell) {
        engine::GameObject* copy = engine::Instantiate(prefab, nullptr);
        if (!copy) return nullptr;
        ++_numInstancesCreated;
        // Awake before it is filled, so a cell script's table is there for the fill.
        if (!copy->activeSelf()) copy->SetActive(true);
        // The counter only grows, so names do not repeat within one data source: the first copy
        // ends in _1, the next in _2. Reused cells keep their name.
        copy->set_name("VisibleCounterCellInstance_" + std::to_string(_numInstancesCreated));
        cell = copy->GetComponent<engine::TableViewCell>();
        if (!cell) {
            cell = copy->AddComponent<engine::TableViewCell>();
            cell->reuseIdentifier = reuseId;
        }
    } else if (auto* animator = cell->gameObject()->GetComponent<engine::Animator>()) {
        // Only a reused cell has its animator switched off; a fresh copy keeps the state it was
        // created with.
        animator->set_enabled(false);
    }
    luart::FunctionRef fn = Function(_getCellForRow);
    if (!fn.IsNone()) {
        // The script may destroy the cell during the call, which would leave the raw pointer
        // dangling; this reference is what can be tested afterwards.
        engine::Ref<engine::TableViewCell> alive(cell);
        // The cell's own script table when it has one, else the cell object.
        luart::Value third = luart::Value::Object(cell->gameObject());
        // An unbound LuaComponent has no table to pass, so the script then receives the scene
        // object and must cope with both kinds of argument.
        if (auto* lc = cell->gameObject()->GetComponent<LuaComponent>(); lc && lc->IsBound())
            third = luart::Value(lc->LuaModule());
        try {
            fn.CallMethod(_luaComponent->LuaModule(), {luart::Value(row), third});
        } catch (const luart::ScriptError& e) {
            // The cell is still returned after an error, with whatever the script had filled in by
            // then.
            LuaManager::ReportScriptError(e);
        }
        if (!alive) return nullptr;  // the script destroyed its cell
    }
    return cell;
}

// The strings are the keys in scene data, so renaming one breaks saved scenes.
// _numInstancesCreated is left out because it is a running count, not authored data.
void RegisterTableViewDataSource() {
    engine::ComponentRegistry::Get()
        .Register<LuaTableViewDataSource>("LuaTableViewDataSource")
        .Field("_luaComponent", &LuaTableViewDataSource::_luaComponent)
        .Field("_tableView", &LuaTableViewDataSource::_tableView)
        .Field("_cellPrefab", &LuaTableViewDataSource::_cellPrefab)
        .Field("_getNumberOfRows", &LuaTableViewDataSource::_getNumberOfRows)
        .Field("_getHeightForRow", &LuaTableViewDataSource::_getHeightForRow)
        .Field("_getCellForRow", &LuaTableViewDataSource::_getCellForRow);
}

}  // namespace Tessera
