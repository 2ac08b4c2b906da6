-- Push messages and analytics: the first push message the device's services deliver is
-- printed once, and one analytics event goes to Firebase and ThinkingData.
local cjson = require("cjson")

local M = {}

function M.Start()
    local shown = false
    FCMHelper.SetFCMCallback(function(text)
        local ok, msg = pcall(cjson.decode, text)
        if ok and type(msg) == "table" and msg.type == "message" and not shown then
            shown = true
            print("Push: message " .. tostring(msg.title) .. ": " .. tostring(msg.body))
        end
    end)
    local event = { screen = "lobby", coins = 1000 }
    FCMHelper.TrackLogEvent("demo_lobby_open", event)
    Tessera.ThinkingAnalyticsManager.TrackRichEvent("demo_lobby_open", event)
    print("Push: analytics event demo_lobby_open logged")
end

return M
