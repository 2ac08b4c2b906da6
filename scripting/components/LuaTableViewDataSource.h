#pragma once
// The data source of a table view whose rows live in the scripts: each question of the list
// (how many rows, how tall is a row, fill the cell of a row) calls the function of that name on
// the script table of a LuaComponent, as a method of the table.
//
// A script error or a result that does not convert is logged and the default answer is used
// (no rows, the template's height, the cell as it is): one bad row never breaks the list.
#include <string>

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/ui/TableView.h"
#include "scripting/components/LuaComponent.h"

namespace Tessera {

class LuaTableViewDataSource : public engine::Behaviour, public engine::ITableViewDataSource {
public:
    const char* TypeName() const override { return "LuaTableViewDataSource"; }

    engine::Ref<LuaComponent> _luaComponent;
    engine::Ref<engine::TableView> _tableView;
    // A row cell (an object with a TableViewCell) copied for each cell the list needs.
    engine::Ref<engine::GameObject> _cellPrefab;
    std::string _getNumberOfRows;
    std::string _getHeightForRow;
    std::string _getCellForRow;
    int _numInstancesCreated = 0;

    void Awake() override;

    int GetNumberOfRowsForTableView(engine::TableView& tableView) override;
    float GetHeightForRowInTableView(engine::TableView& tableView, int row) override;
    engine::TableViewCell* GetCellForRowInTableView(engine::TableView& tableView, int row) override;

private:
    luart::FunctionRef Function(const std::string& name) const;
    float TemplateHeight() const;
};

void RegisterTableViewDataSource();

}  // namespace Tessera
