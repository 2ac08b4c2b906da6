-- The update module: Run(self, ok) asks the version server for the current version and the
-- lobby's address, then hands over to Main.lua.
local cjson = require("cjson")

local UpdateApp = {}

local MSG_VERSION_QUERY = 1001
local MSG_VERSION_INFO = 1002

-- One line: the prefix and the arguments separated by spaces.
local function log(...)
    local parts = {}
    for i = 1, select("#", ...) do
        parts[i] = tostring((select(i, ...)))
    end
    print("UpdateApp: " .. table.concat(parts, " "))
end

local function StartGame()
    log("starting the game")
    Tessera.GameEntry.Instance:StartGame()
end

function UpdateApp:Run(ok)
    print("UpdateApp.Run", ok)
    local host, port = Tessera.AppConst.SocketAddress, Tessera.AppConst.SocketPort
    if host == "" or port == 0 then
        log("no version server configured")
        StartGame()
        return
    end
    local net = Tessera.NetworkManager.Instance
    log("connecting to the version server", host, port)
    net:ConnectVersion(host, port, function(connected)
        if not connected then
            log("the version server cannot be reached")
            StartGame()
            return
        end
        log("connected; asking for the version")
        net:SendMsgToVersion(MSG_VERSION_QUERY, cjson.encode({ client = "demo" }))
    end, function(msgType, body)
        if msgType ~= MSG_VERSION_INFO then
            log("unexpected message", msgType)
            return
        end
        local info = cjson.decode(body)
        log("version", info.version, "lobby", info.lobby_host, info.lobby_port)
        DemoServers = {
            lobby_host = info.lobby_host,
            lobby_port = tonumber(info.lobby_port),
            content_url = info.content_url,
        }
        net:DisconnectVersion()
        log("version connection closed")
        StartGame()
    end)
end

return UpdateApp
