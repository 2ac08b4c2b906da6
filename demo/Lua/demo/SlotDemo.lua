-- The demo's slot machine in play: its window opens with its animation, the main board's reels
-- spin and stop one after another, a win counts up while the loading bar's coins fly, then the
-- window closes. Music and effects go through SoundManager. Every line starts "SlotDemo: ".
local SlotDemo = { finished = false }

local function log(...)
    local parts = {}
    for i = 1, select("#", ...) do
        parts[i] = tostring((select(i, ...)))
    end
    print("SlotDemo: " .. table.concat(parts, " "))
end

-- The symbols' colours (the demo draws its symbols as plain tiles).
local COLOURS = {
    { 0.90, 0.25, 0.25 }, { 0.25, 0.80, 0.35 }, { 0.25, 0.45, 0.95 }, { 0.95, 0.80, 0.15 },
}
local PITCH, SLOTS, SPEED = 150, 6, 1800  -- slot height, slots per reel, units per second
local OFFSET = -300                      -- slot 0's rest height: rows 1..3 show in the reel's mask

local function Paint(image, n)
    local c = COLOURS[n % #COLOURS + 1]
    image.color = Engine.Color.New(c[1], c[2], c[3], 1)
end

-- Spins every reel, stops them one after another and calls done.
local function Spin(reels, sound, done)
    coroutine.start(function()
        sound:PlayEffect("click")
        log("reels spinning", #reels)
        local spun, stopped = 0, 0
        while stopped < #reels do
            coroutine.step()
            spun = spun + Engine.Time.deltaTime
            for i, reel in ipairs(reels) do
                if not reel.stopped then
                    for _, slot in ipairs(reel.slots) do
                        local p = slot.transform.localPosition
                        p.y = p.y - SPEED * Engine.Time.deltaTime
                        if p.y < OFFSET - PITCH / 2 then
                            p.y = p.y + PITCH * SLOTS
                            reel.next = reel.next + 1
                            Paint(slot.image, reel.next)
                        end
                        slot.transform.localPosition = p
                    end
                    if spun >= 0.6 + 0.2 * i then
                        -- Each slot comes to rest on its row.
                        for k, slot in ipairs(reel.slots) do
                            slot.transform.localPosition =
                                Engine.Vector3.New(0, OFFSET + PITCH * (k - 1), 0)
                        end
                        reel.stopped = true
                        stopped = stopped + 1
                        sound:PlayEffect("click")
                        log("reel stopped", i)
                    end
                end
            end
        end
        done()
    end)
end

-- The win counts up on a counter while the bar fills; the bar's end closes the window.
local function Win(machine, window)
    local bar = machine.transform:Find("WinBar"):GetComponent("LoadBar")
    local label = Engine.GameObject.New("WinLabel")
    label.transform:SetParent(machine.transform, false)
    local text = label:AddComponent("Text")
    local counter = label:AddComponent("UIFormattedInteger")
    counter.OnRollingFinishedAction = function()
        log("win counted", text.text)
        -- The machine with its counted win, as a player would share it.
        require("demo.Capture").CaptureCanvas(machine, "win")
    end
    bar:SetLoadCallBack(function()
        log("loading bar finished", bar.iconMaxCount .. " coins")
        window:Play("CloseAnimation")
    end, nil)
    bar:OnReset()
    counter:SetNumber(5000, false, 1.2)
    coroutine.start(function()
        for step = 1, 8 do
            coroutine.wait(0.15)
            bar:SetSlider(step / 8)
        end
    end)
end

function SlotDemo.Run(machine)
    local window = machine and machine:GetComponent("SlotWindowAnimator")
    local sound = Tessera.SoundManager.Instance
    if not window or not sound then
        log("no window or no sound manager", window, sound)
        SlotDemo.finished = true
        return
    end
    -- The machine on its own canvas, above the lobby; only the main board shows.
    machine:AddComponent("Canvas").sortingOrder = 50
    local scaler = machine:AddComponent("CanvasScaler")
    scaler.uiScaleMode = 1  -- scale with the screen: the whole machine fits
    scaler.referenceResolution = Engine.Vector2.New(1920, 1200)
    scaler.matchWidthOrHeight = 1
    machine.transform:Find("Board_bonus").gameObject:SetActive(false)
    machine.transform:Find("Board_free").gameObject:SetActive(false)
    local board = machine.transform:Find("Board_main")
    board.localPosition = Engine.Vector3.New(-420, 80, 0)
    machine.transform:Find("WinBar").localPosition = Engine.Vector3.New(0, -300, 0)
    -- The hold reel's slots in gold.
    local hold = board:Find("HoldReel")
    for k = 0, hold.childCount - 1 do
        local t = hold:GetChild(k)
        t:GetComponent("Image").color = Engine.Color.New(0.85, 0.65, 0.2, 1)
        t.localPosition = Engine.Vector3.New(0, OFFSET + PITCH * (k + 1), 0)
    end
    local reels = {}
    for i = 0, 4 do
        local reel = board:Find("Reel" .. i)
        reel.sizeDelta = Engine.Vector2.New(160, 3 * PITCH)
        reel.gameObject:AddComponent("RectMask2D")
        local entry = { slots = {}, next = i, stopped = false }
        for k = 0, reel.childCount - 1 do
            local t = reel:GetChild(k)
            local image = t:GetComponent("Image")
            Paint(image, i + k)
            t.localPosition = Engine.Vector3.New(0, OFFSET + PITCH * k, 0)
            entry.slots[#entry.slots + 1] = { transform = t, image = image }
        end
        reels[#reels + 1] = entry
    end
    window.OnOpenAnimationCompleted = function()
        log("window opened")
        Spin(reels, sound, function()
            log("reels stopped")
            Win(machine, window)
        end)
    end
    window.OnCloseAnimationCompleted = function()
        log("window closed")
        sound:Stop()
        SlotDemo.finished = true
    end
    sound:PlayBacksound("lobby")
    log("music", sound:CanPlayBackSound(), "effects", sound:CanPlaySoundEffect(),
        "volume", sound:GetVolume())
    window:Play("OpenAnimation")
    log("window opening", string.format("%.1f s", window:GetCurrAnimatorStateLength(0)))
end

return SlotDemo
