-- The lobby's tab row: laid out by a horizontal layout group (the tabs share the width by their
-- flexible sizes) and kept clear of the sides of very long screens by a UIScaler.
local LayoutDemo = {}

function LayoutDemo.Run(lobby)
    local tabs = lobby.transform:Find("Tabs")
    if IsNull(tabs) then
        print("Layout: no tab row")
        return
    end
    Engine.UI.LayoutRebuilder.ForceRebuildLayoutImmediate(tabs)
    local widths = {}
    for i = 0, tabs.childCount - 1 do
        widths[#widths + 1] = string.format("%.0f", tabs:GetChild(i).sizeDelta.x)
    end
    print("Layout: screen", Engine.Screen.width .. "x" .. Engine.Screen.height)
    print("Layout: tabs", table.concat(widths, " "))
    print("Layout: tab row wants",
        string.format("%.0f", Engine.UI.LayoutUtility.GetPreferredWidth(tabs)))
end

return LayoutDemo
