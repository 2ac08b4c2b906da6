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

-- The content package of this version, installed into the assets folder: the package carries
-- content.json ({"version": ...}) beside its script bundles.
local function InstalledContentVersion()
    local marker = Tessera.Util.AssetsPath .. "/content.json"
    if not Tessera.Util.FileExists(marker) then return nil end
    local ok, doc = pcall(cjson.decode, Tessera.Util.GetFileText(marker))
    return ok and type(doc) == "table" and doc.version or nil
end

-- Downloads the content package named by the server's manifest (DLC_content.json: the file
-- and its MD5), installs it with the digest checked, then starts the game. A failure is logged
-- and the game starts with what it has.
local function UpdateContent(baseUrl, version, done)
    if not baseUrl or baseUrl == "" then
        log("no content server")
        return done()
    end
    if InstalledContentVersion() == version then
        log("content", version, "is installed; nothing to download")
        return done()
    end
    log("fetching the content manifest", baseUrl .. "DLC_content.json")
    Tessera.Util.DownFileByURL(baseUrl .. "DLC_content.json", function(url, text)
        local ok, manifest = pcall(cjson.decode, text)
        if url == "error" or not ok or type(manifest) ~= "table" then
            log("no content manifest:", text)
            return done()
        end
        local path = Tessera.Util.DataPath .. "/download/" .. manifest.file
        local downloader = Tessera.HTTPDownloader.CreateSingleton()
        local installer = Tessera.PackageInstaller.CreateSingleton()
        installer:RegisterScriptHandler(function(ev, name, value)
            if ev == Tessera.InstallEvent.InstallProgress then
                log("install", name, value .. "%")
            elseif ev == Tessera.InstallEvent.InstallSuccess then
                log("installed", name)
                Tessera.LuaManager.Instance:UnloadLuaBundles()
                done()
            else
                log("install failed", name, value)
                done()
            end
        end)
        downloader:DownloadAsync(baseUrl .. manifest.file, path, function(ev, name, value)
            if ev == Tessera.DownloadEvent.DownloadProgress then
                log("download", name, value .. "%")
            elseif ev == Tessera.DownloadEvent.DownloadSuccess then
                log("downloaded", name)
                installer:Install(path, Tessera.Util.AssetsPath, nil, manifest.md5)
            else
                log("download failed", name, value)
                done()
            end
        end)
    end)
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
            reports_port = tonumber(info.reports_port),  -- the crash-report collector, 0: none
        }
        net:DisconnectVersion()
        log("version connection closed")
        UpdateContent(info.content_url, info.version, StartGame)
    end)
end

return UpdateApp
