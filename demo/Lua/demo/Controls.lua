-- The lobby's controls (authored in the lobby panel's template): a button, a toggle group, a
-- slider and a scrolling list. Each interaction prints one "Controls:" line; the demo's
-- scripted input (demo/input.json) plays them.
local Controls = {}

function Controls.Attach(lobby)
    local root = lobby.transform:Find("Controls")
    if not root then
        print("Controls: none in the lobby")
        return
    end
    local function find(path, type) return root:Find(path).gameObject:GetComponent(type) end
    local clicks = 0
    find("DemoButton", "Button").onClick:AddListener(function()
        clicks = clicks + 1
        print("Controls: button clicked", clicks)
    end)
    for _, name in ipairs({ "ToggleA", "ToggleB" }) do
        find("Toggles/" .. name, "Toggle").onValueChanged:AddListener(function(on)
            print("Controls: toggle", name, on and "on" or "off")
        end)
    end
    find("Volume", "Slider").onValueChanged:AddListener(function(v)
        print("Controls: volume", string.format("%.2f", v))
    end)
    local list = find("List", "ScrollRect")
    local reported = false
    list.onValueChanged:AddListener(function(pos)
        -- The first move of the list; it goes on with its inertia.
        if not reported and pos.y < 0.99 then
            reported = true
            print("Controls: list scrolled")
        end
    end)
    print("Controls: ready")
end

return Controls
