#pragma once
// A virtualised vertical list: a data source gives the number of rows, each row's height and a
// cell object for each row in view; cells scrolled out of view go to a pool under their reuse
// identifier and come back for the next rows that need one. The list lives on a ScrollRect: its
// content is sized to all rows, and only the rows inside the viewport have cells.
//
// Rows run from the content's top down; the content's anchored y is how far it is scrolled.
// The list follows the content's position once per frame (LateUpdate, after scripts and the
// scroll view moved it), so a frame where nothing moved costs a comparison.
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Transform.h"
#include "engine/ui/Controls.h"

namespace engine {

class TableView;

// A row's cell: the reuse identifier that pools it, and the row it shows (-1 while pooled).
class TableViewCell : public Behaviour {
public:
    const char* TypeName() const override { return "TableViewCell"; }
    std::string reuseIdentifier;
    int row() const { return m_row; }

private:
    friend class TableView;
    int m_row = -1;
};

struct ITableViewDataSource {
    virtual ~ITableViewDataSource() = default;
    virtual int GetNumberOfRowsForTableView(TableView& tableView) = 0;
    virtual float GetHeightForRowInTableView(TableView& tableView, int row) = 0;
    // A cell for the row: one from GetReusableCell or a new one; null leaves the row empty.
    virtual TableViewCell* GetCellForRowInTableView(TableView& tableView, int row) = 0;
};

class TableView : public Behaviour {
public:
    const char* TypeName() const override { return "TableView"; }
    // More rows than this are cut (one warning): the row offsets are kept for every row.
    static constexpr int kMaxRows = 1 << 20;

    // The data source is a component on some object that implements ITableViewDataSource;
    // it is held weakly (a destroyed source shows no rows).
    void SetDataSource(Component* source);
    ITableViewDataSource* dataSource() const;

    // Asks the data source again for the rows and their heights and refills the cells in view.
    void ReloadData();
    // A pooled cell with this identifier (activated, not yet placed), or null.
    TableViewCell* GetReusableCell(const std::string& reuseIdentifier);

    int rowCount() const { return m_rows.empty() ? 0 : static_cast<int>(m_rows.size()) - 1; }
    // The first and last rows that have cells; (-1, -1) when none.
    int firstVisibleRow() const { return m_first; }
    int lastVisibleRow() const { return m_last; }
    // The cell showing this row, or null when it is out of view.
    TableViewCell* GetCellForRow(int row) const;
    float contentHeight() const { return m_rows.empty() ? 0 : m_rows.back(); }
    // Scrolled distance from the top, clamped to the list; setting it moves the content.
    float scrollY() const;
    void set_scrollY(float y);
    // Scrolls so that the row's top is at the top of the viewport.
    void ScrollToRow(int row);
    // The top of a row in content units (0 for the first), the height of a row.
    float RowTop(int row) const;
    float RowHeight(int row) const;
    // Cells this list has placed in all, and cells now pooled (tests, benchmarks).
    int cellsPlaced() const { return m_placed; }
    int pooledCells() const;

    // The scroll view whose content holds the cells (this object's, found when first needed).
    Ref<ScrollRect> scrollRect;

    void LateUpdate() override;
    void OnDestroy() override;

private:
    RectTransform* Content();
    float ViewportHeight();
    void Refresh(bool force);
    void Recycle(int row);
    void Place(TableViewCell* cell, int row);

    Ref<Component> m_source;
    std::vector<float> m_rows;  // row tops; one extra entry: the total height
    std::unordered_map<int, Ref<TableViewCell>> m_visible;
    std::unordered_map<std::string, std::vector<Ref<TableViewCell>>> m_pool;
    int m_first = -1, m_last = -1;
    float m_lastScroll = -1, m_lastViewport = -1;
    bool m_loaded = false;
    int m_placed = 0;
    bool m_refreshing = false, m_reloadAgain = false;
};

// TableView and TableViewCell in the component registry (scene and template documents).
void RegisterTableViewComponents();

}  // namespace engine
