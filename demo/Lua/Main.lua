-- The demo's main script: the framework calls Main() once the update is done (or at once in
-- development mode).
local cjson = require("cjson")

local MSG_LOGIN, MSG_LOGIN_OK, MSG_LOGIN_FAIL = 2001, 2002, 2003
local MSG_ECHO, MSG_BULK_REQUEST, MSG_BULK, MSG_PUSH = 3001, 3003, 3004, 3010

-- The framework calls this for every LuaComponent that wakes: make an instance of the script
-- class at `path` ("ui.main.Lobby") for the scene object.
function CreateObject(path, gameObject)
    local class = require(path)
    return class.New(gameObject)
end

-- The guest account of this device. The token is a credential: it is checked here, never
-- printed.
local function GuestAccount()
    local id = Tessera.GuestCrypto.GetAccountId(Tessera.Util.GenerateDeviceUniqueIdentifier())
    local token = Tessera.GuestCrypto.GetAccountToken(id)
    assert(#token == 40 and not token:find("[^0-9A-F]"), "malformed guest token")
    return id, token
end

-- One line: the prefix and the arguments separated by spaces.
local function log(...)
    local parts = {}
    for i = 1, select("#", ...) do
        parts[i] = tostring((select(i, ...)))
    end
    print("Main.lua: " .. table.concat(parts, " "))
end

-- The language table that LanguageManager takes when it starts (after Main): key -> {language
-- code -> text}, made from one file per language under lang/.
local function BuildLanguageDesc(codes)
    local desc = {}
    for _, code in ipairs(codes) do
        for key, text in pairs(require("lang." .. code)) do
            desc[key] = desc[key] or {}
            desc[key][code] = text
        end
    end
    return desc
end
LanguageDesc = BuildLanguageDesc({ "EN", "FR" })

-- The slot machine's authored configuration: lays out every reel and logs one summary line.
local function SlotMachineSummary(machineObj)
    local machine = machineObj and machineObj:GetComponent("SlotMachineConfig")
    if not machine then
        log("slot machine: no configuration")
        return
    end
    local boards, reels, laidOut, symbols, pitch = 0, 0, 0, 0, 0
    local keys = machine.SlotBoardConfigMap:Keys()
    for _, key in ipairs(keys) do
        local board = machine.SlotBoardConfigMap:Get(key)
        boards = boards + 1
        symbols = symbols + #board.Symbols
        for i, reel in ipairs(board.ReelConfigs) do
            reels = reels + 1
            if reel:Init(i - 1, reel.ReelSize + reel.ReelTopExtendingSize + reel.ReelBottomExtendingSize) then
                laidOut = laidOut + 1
                pitch = reel.SymbolSizePlusMargin
            end
        end
    end
    local main = machine.SlotBoardConfigMap:Get("main")
    local hold = main.HoldReelConfigs and main.HoldReelConfigs[1]
    local holdSlots = 0
    if hold and hold:Init(0, hold.transform.childCount) then holdSlots = #hold.Symbols end
    local effects = machine.MachineEffectConfigsMap:Keys()
    local coins = machine.MachineEffectConfigsMap:Get("coin_shower"):Copy()
    log(string.format("slot machine: %d boards (%s), %d reels (%d laid out, pitch %g), %d symbols, "
        .. "hold reel %d slots, effects %s (%s + %s), pop-ups %d",
        boards, table.concat(keys, ","), reels, laidOut, pitch, symbols, holdSlots,
        table.concat(effects, ","), coins.PrefabPath, coins.AdditionalEffect.PrefabPath,
        machine.PupUpUIConfigsMap.Count))
    Engine.Object.Destroy(machineObj)
end

-- Switches to the other language and stores the choice, as a settings menu would.
local function SwitchLanguage()
    local lm = Tessera.LanguageManager.Instance
    if not lm then
        log("no language manager")
        return
    end
    local from = lm.CurrentLang
    local to = from == "FR" and "EN" or "FR"
    local token
    token = lm.ChangeEvent:Add(function()
        log("language", from, "->", lm.CurrentLang, lm:GetValue("slots_title"), lm:GetValue("coin_icon"))
        lm.ChangeEvent:Remove(token)
    end)
    lm.CurrentLang = to
    Engine.PlayerPrefs.SetString("game_language", to)
end

-- Lobby login with the guest account, then the game connection: three echoes, two bulk
-- bodies and a push; then both connections are closed. `done` is called once at the end.
local function NetworkDemo(done)
    local servers = DemoServers
    if not servers or not servers.lobby_port then
        log("no lobby address from the version server: no network part")
        done()
        return
    end
    local net = Tessera.NetworkManager.Instance
    local id, token = GuestAccount()
    local finished = false
    local function finish(why)
        if finished then return end
        finished = true
        net:CloseGame()
        net:CloseLobby()
        log("game and lobby connections closed:", why)
        done()
    end
    local echoes, bulks, pushes = 0, 0, 0
    local function onGameMessage(msgType, body)
        if msgType == MSG_ECHO then
            echoes = echoes + 1
            log("echo", echoes, body)
        elseif msgType == MSG_BULK then
            bulks = bulks + 1
            log("bulk body", bulks, #body, "bytes")
        elseif msgType == MSG_PUSH then
            pushes = pushes + 1
            log("push", body)
        else
            log("game message", msgType, #body, "bytes")
        end
        if echoes == 3 and bulks == 2 and pushes >= 1 then finish("all messages exchanged") end
    end
    local function onLobbyMessage(msgType, body)
        local reply = cjson.decode(body)
        if msgType == MSG_LOGIN_OK then
            log("logged in; game server", reply.game_host, reply.game_port)
            net:ConnectGame(reply.game_host, tonumber(reply.game_port), function()
                log("game connected; sending messages")
                for i = 1, 3 do
                    net:SendMsgToGame(MSG_ECHO, cjson.encode({ hello = i }))
                end
                net:SendMsgToGame(MSG_BULK_REQUEST, "")
            end, onGameMessage, function()
                finish("the game connection failed or was lost")
            end)
        elseif msgType == MSG_LOGIN_FAIL then
            finish("login refused: " .. tostring(reply.result))
        end
    end
    log("connecting to the lobby", servers.lobby_host, servers.lobby_port)
    net:ConnectLobby(servers.lobby_host, servers.lobby_port, function()
        log("lobby connected; logging in as", id)
        net:SendMsgToLobby(MSG_LOGIN, cjson.encode({ account_id = id, token = token }))
    end, onLobbyMessage, function()
        finish("the lobby connection failed or was lost")
    end)
end

-- Crash reports to the development server's collector, when the version server names one: the
-- start report that identifies the device, and a script error caught here with its message.
-- The plug-in's crash handler gets the same address (the editor has none).
local function CrashReports()
    local servers = DemoServers
    if not servers or not servers.reports_port or servers.reports_port == 0 then return end
    local crash = Tessera.CrashHelper
    local url = "http://" .. servers.lobby_host .. ":" .. servers.reports_port ..
                "/api/uploadclienterror?content="
    local ok, err = pcall(crash.SetServerUrl, url)
    if not ok then log("no crash handler on this device:", err) end
    crash.ReportGameStart(Tessera.AppConst.DeviceSystem() .. "|" .. Engine.Application.version)
    local worked, message = pcall(function()
        local missing = nil
        return missing.field
    end)
    if not worked then crash.ReportError(tostring(message)) end
    log("crash reports sent to", crash.serverUrl)
end

function Main()
    print("Main.lua: the demo starts")
    CrashReports()
    require("demo.Push").Start()
    require("demo.Voice").Run()
    -- Scripts of the downloaded content package, when it is installed.
    local hasContent, content = pcall(require, "content.Greeting")
    if hasContent then print("installed content:", content.text) end
    print("guest account", (GuestAccount()))
    local networkDone = false
    NetworkDemo(function() networkDone = true end)
    require("demo.Rewards").Run()
    -- The lobby panel: prefab/ui_lobby.unity3d in a package, the built-in resources in
    -- development mode. The callback gets the panel's script table (nil when it did not load).
    Tessera.PanelHelper.CreatePanel("Slots/Demo/SlotMachine", SlotMachineSummary)
    -- A second machine in play (demo/Lua/demo/SlotDemo.lua).
    Tessera.PanelHelper.CreatePanel("Slots/Demo/SlotMachine", require("demo.SlotDemo").Run)
    Tessera.PanelHelper.CreatePanel("UI/Lobby/LobbyPanel", function(lobby)
        print("Main.lua: lobby panel", lobby ~= nil)
        -- The lobby replaces the start logo on screen.
        if lobby then Tessera.Util.ShowLogo(false) end
        Tessera.PanelHelper.CreatePanel("UI/Lobby/Leaderboard", function(board)
            print("Main.lua: leaderboard", board ~= nil)
        end)
        coroutine.start(function()
            coroutine.wait(2)
            SwitchLanguage()
            local waited = 0
            while not networkDone and waited < 15 do
                coroutine.wait(0.5)
                waited = waited + 0.5
            end
            if not networkDone then log("the network part did not finish in time") end
            local slots = require("demo.SlotDemo")  -- the machine in play ends with its window
            while not slots.finished and waited < 20 do coroutine.wait(0.5) waited = waited + 0.5 end
            if lobby then Engine.Object.Destroy(lobby.gameObject) end
            coroutine.wait(1)
            log("the demo ends")
            Engine.Application.Quit()
        end)
    end)
end
