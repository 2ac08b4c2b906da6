-- The lobby screen: a script class bound to the Lobby template's object by its LuaComponent.
-- It logs each life-cycle step it receives.
local Lobby = {}
Lobby.__index = Lobby

function Lobby.New(gameObject)
    return setmetatable({ gameObject = gameObject, frames = 0 }, Lobby)
end

function Lobby:Awake()
    -- The data bridge has filled in the title text and the Coins object before this.
    print("Lobby:Awake", self.gameObject.name, self.title.text, self.Coins.name)
end

function Lobby:OnEnable() print("Lobby:OnEnable") end

function Lobby:Start() print("Lobby:Start") end

function Lobby:Register()
    print("Lobby:Register")
    self.coins = self.Coins.transform:GetComponent("Text")
end

-- Called each frame by the LuaUpdateHandler beside the component.
function Lobby:UpdateOriginal()
    self.frames = self.frames + 1
    self.coins.text = tostring(self.frames * 10)
end

function Lobby:OnDisable() print("Lobby:OnDisable") end

function Lobby:Unregister() print("Lobby:Unregister", self.frames .. " frames") end

function Lobby:OnDestroy() print("Lobby:OnDestroy") end

return Lobby
