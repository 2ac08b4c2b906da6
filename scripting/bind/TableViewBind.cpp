// The table-view kit: a virtualised list on a scroll view, and its cells.
#include "engine/ui/TableView.h"
#include "scripting/bind/Groups.h"

namespace Tessera::bind {

using namespace engine;

// Registers the table view and its cell class in one TableViewKit module. A script works on the
// view through its functions, such as reloading, fetching cells or scrolling to a row, and reads
// the layout state back through properties.
void BindTableView(luart::State& state) {
    luart::Module kit(state, "TableViewKit");
    // Of the properties in this chain only scrollY is given a setter; the others have a getter
    // alone. reuseIdentifier is bound as a field, straight onto the member.
    kit.Class<TableViewCell>("TableViewCell")
        .Base<Behaviour>()
        .Field("reuseIdentifier", &TableViewCell::reuseIdentifier)
        .Property("row", &TableViewCell::row)
        .End()
        .Class<TableView>("TableView")
        .Base<Behaviour>()
        .Function("ReloadData", &TableView::ReloadData)
        .Function("GetReusableCell", &TableView::GetReusableCell)
        .Function("GetCellForRow", &TableView::GetCellForRow)
        .Function("ScrollToRow", &TableView::ScrollToRow)
        .Function("RowTop", &TableView::RowTop)
        .Function("RowHeight", &TableView::RowHeight)
        .Property("scrollY", &TableView::scrollY, &TableView::set_scrollY)
        .Property("rowCount", &TableView::rowCount)
        .Property("firstVisibleRow", &TableView::firstVisibleRow)
        .Property("lastVisibleRow", &TableView::lastVisibleRow)
        .Property("contentHeight", &TableView::contentHeight)
        .Property("cellsPlaced", &TableView::cellsPlaced)
        .Property("pooledCells", &TableView::pooledCells)
        .End();
}

}  // namespace Tessera::bind
