-- The lobby's leaderboard: 1,000 rows in a table view that draws only the rows in view, with
-- cells recycled as it scrolls. This table is the list's data source (the functions named in the
-- template's LuaTableViewDataSource); it scrolls itself down a little every frame and reports
-- where it got to and how many cells it needed.
local Leaderboard = {}
Leaderboard.__index = Leaderboard

local ROWS, ROW_HEIGHT, MILESTONE_HEIGHT = 1000, 36, 52

function Leaderboard.New(gameObject)
    return setmetatable({ gameObject = gameObject, frames = 0 }, Leaderboard)
end

function Leaderboard:Rows() return ROWS end

-- Every hundredth place is a milestone row, taller than the others; the rest answer 0 and take
-- the row template's height.
function Leaderboard:Height(row)
    if row % 100 == 99 then return MILESTONE_HEIGHT end
    return 0
end

function Leaderboard:Fill(row, cell)
    local place = row + 1
    local coins = (ROWS - row) * 1250
    cell:GetComponent("Text").text = string.format("  #%d  Player %d  %s", place, place,
        Tessera.NumberUtils.GetFormattedInteger(coins))
end

-- Called each frame by the LuaUpdateHandler beside the component.
function Leaderboard:UpdateOriginal()
    local view = self.view
    if not view or view.rowCount == 0 then return end
    self.frames = self.frames + 1
    view.scrollY = view.scrollY + 90
    if self.frames == 40 then
        local inView = view.lastVisibleRow - view.firstVisibleRow + 1
        print("Leaderboard:", string.format("%d rows, at row %d, %d cells for %d rows in view",
            view.rowCount, view.firstVisibleRow, view.pooledCells + inView, inView))
    end
end

return Leaderboard
