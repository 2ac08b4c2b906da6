/*
 * Shows a list of rows with cells only for those in view, reusing the cells that scroll out.
 * ReloadData asks the data source for the row count and heights, stores the running tops in m_rows
 * and sizes the content; Refresh turns the scroll position into a range of rows, recycles cells
 * outside it and asks the source for the missing ones. LateUpdate reloads when that is due and
 * otherwise refreshes. The source's callbacks may destroy the view or ask for another reload, so a
 * Ref to the view is checked after them and m_refreshing postpones a reload made during a refresh.
 */
#include "engine/ui/TableView.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Debug.h"
#include "engine/core/GameObject.h"
#include "engine/platform/Screen.h"
#include "engine/scene/FieldRegistry.h"

namespace engine {

namespace {

// The height of a rectangle in its own units: anchors stretch it over its parent's height, up
// to the root canvas, which covers the screen at its scaler's scale.
float RectHeight(const RectTransform* rt, int depth = 0) {
    // The depth limit ends the recursion in an extremely deep hierarchy.
    if (!rt || depth > 512) return 0;
    const auto* parent = dynamic_cast<const RectTransform*>(rt->parent());
    float parentHeight = 0;
    // Only a canvas without a RectTransform parent takes its height from the screen; a nested one
    // is measured like any other rectangle.
    if (const Canvas* cv = rt->gameObject()->GetComponent<Canvas>(); cv && !parent) {
        float scale = 1;
        if (auto* cs = rt->gameObject()->GetComponent<CanvasScaler>(); cs && cs->enabled())
            scale = cs->ScaleFor(static_cast<float>(Screen::width()),
                                 static_cast<float>(Screen::height()), Screen::dpi());
        // A screen 1920 pixels high at scale 2 is 960 units.
        return scale > 0 ? static_cast<float>(Screen::height()) / scale : 0;
    }
    if (parent) parentHeight = RectHeight(parent, depth + 1);
    // Under a parent of 960, anchors 0 and 1 with a sizeDelta of -100 give 860; equal anchors
    // leave just the sizeDelta.
    const float h = (rt->anchorMax().y - rt->anchorMin().y) * parentHeight + rt->sizeDelta().y;
    return std::isfinite(h) ? std::max(0.0f, h) : 0;
}

}  // namespace

void TableView::SetDataSource(Component* source) {
    if (source && !dynamic_cast<ITableViewDataSource*>(source)) {
        Debug::LogError("TableView: " + std::string(source->TypeName()) +
                        " is not a table view data source");
        source = nullptr;
    }
    m_source = Ref<Component>(source);
    // The next LateUpdate does the reload; until then the current cells stay.
    m_loaded = false;
}

ITableViewDataSource* TableView::dataSource() const {
    return dynamic_cast<ITableViewDataSource*>(m_source.get());
}

RectTransform* TableView::Content() {
    if (!scrollRect) scrollRect = Ref<ScrollRect>(gameObject()->GetComponent<ScrollRect>());
    RectTransform* content = scrollRect ? scrollRect->content.get() : nullptr;
    return content;
}

float TableView::ViewportHeight() {
    if (!scrollRect) return 0;
    RectTransform* vp = scrollRect->viewport.get();
    // Without a viewport of its own, the scroll view's rectangle serves as one.
    if (!vp) vp = dynamic_cast<RectTransform*>(scrollRect->transform());
    return RectHeight(vp);
}

float TableView::RowTop(int row) const {
    if (row < 0 || row >= rowCount()) return 0;
    return m_rows[static_cast<std::size_t>(row)];
}

float TableView::RowHeight(int row) const {
    if (row < 0 || row >= rowCount()) return 0;
    // m_rows has one entry more than there are rows, the last being the total height. Heights 40,
    // 60, 50 are stored as 0, 40, 100, 150, so row 1 is 100 - 40 = 60 high.
    return m_rows[static_cast<std::size_t>(row) + 1] - m_rows[static_cast<std::size_t>(row)];
}

float TableView::scrollY() const {
    // Unlike Content, this does not look for a ScrollRect on the object, so it reads 0 while none
    // is set.
    const RectTransform* content = scrollRect ? scrollRect->content.get() : nullptr;
    return content ? content->anchoredPosition().y : 0;
}

void TableView::set_scrollY(float y) {
    RectTransform* content = Content();
    if (!content || !std::isfinite(y)) return;
    // With 1000 of content and a viewport of 300 the limit is 700; content shorter than the
    // viewport stays at 0.
    const float most = std::max(0.0f, contentHeight() - ViewportHeight());
    content->SetAnchoredPosition(1, std::clamp(y, 0.0f, most));
}

// With no rows this asks for row 0, whose top reads as 0, and so goes to the start.
void TableView::ScrollToRow(int row) { set_scrollY(RowTop(std::clamp(row, 0, std::max(0, rowCount() - 1)))); }

TableViewCell* TableView::GetCellForRow(int row) const {
    auto it = m_visible.find(row);
    return it == m_visible.end() ? nullptr : it->second.get();
}

int TableView::pooledCells() const {
    int n = 0;
    // Cells destroyed while pooled stay in their list until GetReusableCell pops them, so only
    // live ones are counted.
    for (auto& [id, cells] : m_pool)
        for (auto& c : cells) n += c.get() != nullptr;
    return n;
}

TableViewCell* TableView::GetReusableCell(const std::string& reuseIdentifier) {
    auto it = m_pool.find(reuseIdentifier);
    if (it == m_pool.end()) return nullptr;
    // Drops dead cells until it finds a live one. A cell handed out is in neither the pool nor
    // m_visible until Place records it.
    while (!it->second.empty()) {
        TableViewCell* cell = it->second.back().get();
        it->second.pop_back();
        if (cell && !cell->IsDestroyPending()) {
            cell->gameObject()->SetActive(true);
            return cell;
        }
    }
    return nullptr;
}

void TableView::Recycle(int row) {
    auto it = m_visible.find(row);
    if (it == m_visible.end()) return;
    TableViewCell* cell = it->second.get();
    // Erased before the checks below, so the row becomes free even when its cell is already gone.
    m_visible.erase(it);
    if (!cell || cell->IsDestroyPending()) return;
    // Marks the cell as belonging to no row, so Place does not look for an old entry when it is
    // reused.
    cell->m_row = -1;
    cell->gameObject()->SetActive(false);
    m_pool[cell->reuseIdentifier].push_back(Ref<TableViewCell>(cell));
}

void TableView::Place(TableViewCell* cell, int row) {
    // A source that hands out one cell for two rows moves it to the newer row.
    if (cell->m_row >= 0 && cell->m_row != row) {
        auto it = m_visible.find(cell->m_row);
        // The old row may have been given another cell since; that entry must stay.
        if (it != m_visible.end() && it->second.get() == cell) m_visible.erase(it);
    }
    auto* rt = dynamic_cast<RectTransform*>(cell->transform());
    RectTransform* content = Content();
    if (content && cell->transform()->parent() != content) cell->transform()->SetParent(content, false);
    if (!cell->gameObject()->activeSelf()) cell->gameObject()->SetActive(true);
    if (rt) {
        // Stretches the cell over the content's width and hangs it from the top edge: a row whose
        // top is 100 gets y = -100.
        rt->SetAnchorMin({0, 1});
        rt->SetAnchorMax({1, 1});
        rt->SetPivot({0.5f, 1});
        rt->SetAnchoredPosition({0, -RowTop(row)});
        rt->SetSizeDelta({0, RowHeight(row)});
    }
    cell->m_row = row;
    m_visible[row] = Ref<TableViewCell>(cell);
    ++m_placed;
}

void TableView::ReloadData() {
    if (m_refreshing) {
        m_reloadAgain = true;  // a data source reloading from inside a callback
        return;
    }
    m_loaded = true;
    Ref<TableView> self(this);
    ITableViewDataSource* source = dataSource();
    int n = source ? source->GetNumberOfRowsForTableView(*this) : 0;
    if (!self) return;
    if (n > kMaxRows) {
        Debug::LogWarning("TableView: " + std::to_string(n) + " rows cut to " +
                          std::to_string(kMaxRows));
        n = kMaxRows;
    }
    n = std::max(0, n);
    // The extra entry is there even with no rows, so m_rows is never empty after a reload.
    std::vector<float> rows(static_cast<std::size_t>(n) + 1, 0.0f);
    for (int i = 0; i < n; ++i) {
        // The source is fetched anew for each row because a callback may replace or clear it; rows
        // left without a source get height 0.
        float h = dataSource() ? dataSource()->GetHeightForRowInTableView(*this, i) : 0;
        if (!self) return;
        // Unusable heights become 0, which keeps the tops from ever decreasing; the binary
        // searches in Refresh rely on that.
        if (!std::isfinite(h) || h < 0) h = 0;
        rows[static_cast<std::size_t>(i) + 1] = rows[static_cast<std::size_t>(i)] + h;
    }
    m_rows = std::move(rows);
    // Recycle erases from m_visible, so the row numbers are copied out before the loop. Recycling
    // everything first also lets the source reuse these cells in the Refresh below.
    std::vector<int> shown;
    for (auto& [row, cell] : m_visible) shown.push_back(row);
    for (int row : shown) Recycle(row);
    m_first = m_last = -1;
    if (RectTransform* content = Content()) {
        // The content hangs from the top of the viewport and is as tall as every row.
        content->SetAnchorMin(1, 1);
        content->SetAnchorMax(1, 1);
        content->SetPivot(1, 1);
        content->SetSizeDelta(1, contentHeight());
    }
    // Forced, because the rows may have changed while scroll and viewport did not.
    Refresh(true);
}

void TableView::Refresh(bool force) {
    RectTransform* content = Content();
    if (!content) return;
    const float viewport = ViewportHeight();
    const float scroll = content->anchoredPosition().y;
    if (!force && scroll == m_lastScroll && viewport == m_lastViewport) return;
    m_lastScroll = scroll;
    m_lastViewport = viewport;
    const int n = rowCount();
    int first = -1, last = -1;
    if (n > 0 && viewport > 0 && std::isfinite(scroll)) {
        // Scrolling past either end is clamped: at -50 with a viewport of 300, the span is 0 to
        // 250 if the content is that tall.
        const float top = std::clamp(scroll, 0.0f, contentHeight());
        const float bottom = std::clamp(scroll + viewport, 0.0f, contentHeight());
        // Rows whose span meets [top, bottom): the row holding top, down to the last that
        // starts above bottom.
        auto begin = m_rows.begin(), end = m_rows.end() - 1;
        // With tops 0, 40, 100 and a total of 150, scroll 50 and viewport 50 give the span 50 to
        // 100. The first top above 50 is at index 2, so `first` is 1; the first top not below 100
        // is also at index 2, so `last` is 1 and row 2, starting right at the edge, stays out.
        first = static_cast<int>(std::upper_bound(begin, end, top) - begin) - 1;
        last = static_cast<int>(std::lower_bound(begin, end, bottom) - begin) - 1;
        first = std::clamp(first, 0, n - 1);
        // A span that ends at 0 gives -1 for `last`; the clamp lifts it to `first`.
        last = std::clamp(last, first, n - 1);
    }
    std::vector<int> leaving;
    // When nothing is visible both bounds are -1, so every row leaves. Entries whose cell has died
    // leave as well, which lets their row be asked for again.
    for (auto& [row, cell] : m_visible)
        if (row < first || row > last || !cell) leaving.push_back(row);
    for (int row : leaving) Recycle(row);
    m_first = first;
    m_last = last;
    if (first < 0) return;
    Ref<TableView> self(this);
    // Clears the flag on the early return or an exception, but only if the view still exists to be
    // written to.
    struct Busy {
        TableView* view;
        Ref<TableView> alive;
        ~Busy() {
            if (alive) view->m_refreshing = false;
        }
    } busy{this, self};
    m_refreshing = true;
    for (int row = first; row <= last; ++row) {
        if (GetCellForRow(row)) continue;
        ITableViewDataSource* source = dataSource();
        // Breaks rather than returns, so a postponed reload below still runs.
        if (!source) break;
        TableViewCell* cell = source->GetCellForRowInTableView(*this, row);
        if (!self) return;  // the callback destroyed the list
        if (cell && !cell->IsDestroyPending()) Place(cell, row);
    }
    // Must be cleared before the reload, which would otherwise only postpone itself again.
    m_refreshing = false;
    if (m_reloadAgain) {
        m_reloadAgain = false;
        ReloadData();
    }
}

void TableView::LateUpdate() {
    if (!m_loaded)
        ReloadData();
    else
        Refresh(false);
}

void TableView::OnDestroy() {
    // Drops the references only; the cell objects are not destroyed here.
    m_visible.clear();
    m_pool.clear();
}

void RegisterTableViewComponents() {
    auto& r = ComponentRegistry::Get();
    // The scroll view's own registration (with its behaviour) comes with the controls; until
    // then documents can author the parts a list needs.
    if (!r.Contains("ScrollRect"))
        r.Register<ScrollRect>("ScrollRect")
            .Field("content", &ScrollRect::content)
            .Field("viewport", &ScrollRect::viewport)
            .Field("horizontal", &ScrollRect::horizontal)
            .Field("vertical", &ScrollRect::vertical);
    r.Register<TableView>("TableView").Field("scrollRect", &TableView::scrollRect);
    r.Register<TableViewCell>("TableViewCell")
        .Field("reuseIdentifier", &TableViewCell::reuseIdentifier);
}

}  // namespace engine
