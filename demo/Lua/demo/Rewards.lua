-- The demo's sign-in and rewarded video: the guest signs in with Facebook, then with Google
-- Play Games; then a rewarded video is loaded and watched to the end, and its reward is
-- granted when the ad says the player earned it. Lines start with "Rewards: ".
local M = {}

local LOADED, FAILED, OPENING, REWARDED, CLOSED = 1, 2, 3, 5, 6
local REWARD_COINS = 50

local function log(...)
    local parts = {}
    for i = 1, select("#", ...) do
        parts[i] = tostring((select(i, ...)))
    end
    print("Rewards: " .. table.concat(parts, " "))
end

local function WatchRewardedVideo()
    local ads = Tessera.GoogleAdMobManager.Instance
    local seen, rewarded = {}, false
    ads:RequestRewardBasedVideo(function(n)
        seen[#seen + 1] = n
        if n == LOADED then
            ads:ShowAdVideo()
        elseif n == REWARDED then
            rewarded = true
        elseif n == CLOSED or n == FAILED then
            if rewarded then
                log("rewarded video watched to the end: +" .. REWARD_COINS .. " coins (events " ..
                    table.concat(seen, ",") .. ")")
            else
                log("rewarded video: no reward (events " .. table.concat(seen, ",") .. ")")
            end
        end
    end)
end

local function SignInWithPlayGames(facebookUser)
    local google = Tessera.GoogleLoginManager.Instance
    google:Authenticate(function(ok, authCode, userId)
        if ok then
            log("signed in: facebook " .. facebookUser .. ", play games " .. userId)
        else
            log("signed in: facebook " .. facebookUser .. ", play games failed (" ..
                google.FailReason .. ")")
        end
        WatchRewardedVideo()
    end)
end

function M.Run()
    local cjson = require("cjson")
    Tessera.FacebookManager.Instance:LoginLua(function(reply)
        local r = cjson.decode(reply)
        SignInWithPlayGames(r.resultCode == 1 and r.user_id or ("none, code " .. r.resultCode))
    end)
end

return M
