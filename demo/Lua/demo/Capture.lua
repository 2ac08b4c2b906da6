-- The capture and scratch-card demo: a scratch card beside the leaderboard, cleared by the
-- demo's scripted swipe through the event system, and a capture of the lobby written to the
-- data folder. Its lines start with "Capture:".
local Capture = {}

local function log(...)
    local parts = {}
    for i = 1, select("#", ...) do parts[i] = tostring((select(i, ...))) end
    print("Capture: " .. table.concat(parts, " "))
end

-- A silver cover with diagonal stripes, and a round brush (blue 0 clears, 1 keeps).
local function CoverTexture(w, h)
    local t = Engine.Texture2D.New(w, h)
    for y = 0, h - 1 do
        for x = 0, w - 1 do
            local v = ((x + y) % 16 < 8) and 0.78 or 0.66
            t:SetPixel(x, y, Engine.Color.New(v, v, v + 0.04, 1))
        end
    end
    t:Apply()
    return t
end

local function BrushTexture(size)
    local t = Engine.Texture2D.New(size, size)
    local r = size / 2
    for y = 0, size - 1 do
        for x = 0, size - 1 do
            local dx, dy = x + 0.5 - r, y + 0.5 - r
            local keep = (dx * dx + dy * dy) >= r * r and 1 or 0
            t:SetPixel(x, y, Engine.Color.New(0, 0, keep, 1))
        end
    end
    t:Apply()
    return t
end

local function Scratch()
    Tessera.PanelHelper.CreatePanel("UI/Scratch/ScratchCard", function(panel)
        local go = panel and (panel.gameObject or panel)
        if not go then
            log("scratch card: no panel")
            return
        end
        local cover = go.transform:Find("Cover")
        local raw = cover:GetComponent("RawImage")
        raw.texture = CoverTexture(240, 140)
        local card = cover:GetComponent("UIEraserTexture")
        card.brush = BrushTexture(36)
        -- The demo's scripted input swipes across the card (demo/input.json); each lift
        -- measures what is cleared.
        card:CallEndfun(function(percent)
            log(string.format("scratch card cleared %.1f %%", percent))
        end)
    end)
end

-- A canvas drawn by a capture camera for one capture into DATA/capture/<name>.png, then on the
-- screen again; whether it was written.
function Capture.CaptureCanvas(canvasObject, name)
    local canvas = canvasObject:GetComponent("Canvas")
    local camObj = Engine.GameObject.New("CaptureCamera")
    local cam = camObj:AddComponent("Camera")
    cam.backgroundColor = Engine.Color.New(0, 0, 0, 1)
    camObj:AddComponent("CameraCapture")
    local mode = canvas.renderMode
    canvas.renderMode = Engine.UI.RenderMode.ScreenSpaceCamera
    canvas.worldCamera = cam
    local path = Tessera.Util.DataPath .. "/capture/" .. name .. ".png"
    local ok = Tessera.CameraCapture.Instance:CaptureToFile(path)
    canvas.renderMode = mode
    canvas.worldCamera = nil
    Engine.Object.Destroy(camObj)
    log(name .. " captured", ok, path)
    return ok
end

function Capture.Start(lobby)
    Scratch()
    coroutine.start(function()
        coroutine.wait(1.5)
        if not IsNull(lobby.gameObject) then Capture.CaptureCanvas(lobby.gameObject, "lobby") end
    end)
end

return Capture
