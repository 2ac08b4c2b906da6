-- The demo's main script: the framework calls Main() once the update is done (or at once in
-- development mode).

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
    return id
end

function Main()
    print("Main.lua: the demo starts")
    print("guest account", GuestAccount())
    -- The lobby panel: prefab/ui_lobby.unity3d in a package, the built-in resources in
    -- development mode. The callback gets the panel's script table.
    Tessera.PanelHelper.CreatePanel("UI/Lobby/LobbyPanel", function(lobby)
        print("Main.lua: lobby panel", lobby ~= nil)
        coroutine.start(function()
            coroutine.wait(2)
            if lobby then Engine.Object.Destroy(lobby.gameObject) end
            coroutine.wait(1)
            print("Main.lua: the demo ends")
            Engine.Application.Quit()
        end)
    end)
end
