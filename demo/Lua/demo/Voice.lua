-- Voice chat in the demo: starts the voice SDK, enters a voice room and sends a voice message
-- (records 1.5 seconds into the data folder, then uploads the file). One line for the room and
-- one for the message. The application id and key are development values of the demo.
local M = {}

local APP_ID, USER, KEY = 1400000001, "demo-player", "demo-voice-key"
local ROOM = "demo-room"

local function log(...)
    local parts = {}
    for i = 1, select("#", ...) do
        parts[i] = tostring((select(i, ...)))
    end
    print("Voice.lua: " .. table.concat(parts, " "))
end

function M.Run()
    local gme = Tessera.GMEManager.Instance
    if not gme then
        log("no voice chat on this device")
        return
    end
    local path = Tessera.Util.DataPath .. "/voice-message.wav"
    gme:CallEnterRoom(function(code, text)
        log("entered voice room", ROOM, "code", code, text)
        if code ~= 0 then return end
        gme:StartRecording(path)
        coroutine.start(function()
            coroutine.wait(1.5)
            gme:StopRecording()
        end)
    end)
    gme:CallPttLuaFunc(function(stage, code, text)
        if stage == 1 and code == 0 then
            gme:UpLodAudioStream(text)
        elseif stage == 1 then
            log("voice message not recorded, code", code)
        elseif stage == 2 then
            log("voice message sent, code", code, "file id", text, "ms", gme:GetVideoTime(path))
        end
    end)
    gme:InitGME(APP_ID, "", USER, KEY, Engine.Application.version, 60000)
    gme:GMEEnterRoom(APP_ID, ROOM, USER, KEY, 1)
end

return M
