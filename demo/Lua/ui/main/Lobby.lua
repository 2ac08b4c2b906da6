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

function Lobby:Start()
    print("Lobby:Start")
    -- The coin icon comes from the shared atlas bundle ui/common.unity3d (a dependency of the
    -- panel's bundle); the avatar from the web, through the image cache.
    local textures = Tessera.TextureManager.Instance
    local coin = textures:LoadSprite("UI/Common/coin.png")
    if coin then
        self.icon.sprite = coin
        local r = coin.rect
        print("Lobby: coin icon", string.format("%dx%d of %dx%d", r.width, r.height,
            coin.texture.width, coin.texture.height))
    end
    -- The avatar lies in tessera-devserver's HTTP folder, whose address the version server
    -- gave (DemoServers.content_url); a stored "DemoAvatarURL" replaces it.
    local base = DemoServers and DemoServers.content_url or Tessera.AppConst.WebUrl
    local url = Engine.PlayerPrefs.GetString("DemoAvatarURL", base .. "avatar.png")
    local avatar = self.avatar
    local cached = textures:LoadSpriteByUrl(url, function(_, sprite)
        if IsNull(avatar) then return end
        avatar.sprite = sprite
        print("Lobby: avatar", sprite.texture.width .. "x" .. sprite.texture.height)
    end)
    print("Lobby: avatar from the cache", cached)

    -- Sound: the lobby music loops; the button sound plays as the panel opens.
    local music = Engine.Resources.Load("Sound/lobby", "AudioClip")
    local click = Engine.Resources.Load("Sound/click", "AudioClip")
    local audio = self.gameObject:AddComponent("AudioSource")
    audio.playOnAwake = false
    audio.clip = music
    audio.loop = true
    audio.volume = 0.6
    audio:Play()
    audio:PlayOneShot(click)
    print("Lobby: music", music and string.format("%.1f s", music.length))
    -- The panel opens with its animator's "Open" state.
    local controller = Engine.Resources.Load("Animators/LobbyPanel", "TextAsset")
    local animator = self.gameObject:AddComponent("Animator")
    animator.runtimeAnimatorController = Engine.RuntimeAnimatorController.Parse(controller.text)
    animator:Play("Open", 0, 0)
    -- The coin label counts up with a tween.
    self.coinValue = 0
    Tweening.DOTween.To(function() return self.coinValue end,
        function(v) self.coinValue = v end, 5000, 2.0):SetEase(Tweening.Ease.OutCubic)
    -- A (fake) win counts up on a formatted counter; the jackpot rolls in beside it.
    local win = Engine.GameObject.New("WinCounter")
    win.transform:SetParent(self.gameObject.transform, false)
    local winText = win:AddComponent("Text")
    local counter = win:AddComponent("UIFormattedInteger")
    counter.OnRollingFinishedAction = function() print("Lobby: win counted", winText.text) end
    counter:SetNumber(125000)
    local jackpot = Engine.GameObject.New("Jackpot")
    jackpot.transform:SetParent(self.gameObject.transform, false)
    self.jackpotText = jackpot:AddComponent("Text")
    self.jackpot = jackpot:AddComponent("UINumberRoll")
    self.jackpot:SetEndValue(75)  -- 31 steps: well inside the lobby's frames
end

function Lobby:Register()
    print("Lobby:Register")
    self.coins = self.Coins.transform:GetComponent("Text")
end

-- Called each frame by the LuaUpdateHandler beside the component.
function Lobby:UpdateOriginal()
    self.frames = self.frames + 1
    self.coins.text = tostring(math.floor(self.coinValue or 0))
    if self.jackpot and not self.jackpot.isRolling then
        print("Lobby: jackpot rolled", self.jackpotText.text)
        self.jackpot = nil
    end
end

function Lobby:OnDisable() print("Lobby:OnDisable") end

function Lobby:Unregister() print("Lobby:Unregister", self.frames .. " frames") end

function Lobby:OnDestroy() print("Lobby:OnDestroy") end

return Lobby
