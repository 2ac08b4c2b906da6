-- The update module: Run(self, ok) checks for new content, then hands over to Main.lua.
local UpdateApp = {}

function UpdateApp:Run(ok)
    print("UpdateApp.Run", ok)
    Tessera.GameEntry.Instance:StartGame()
end

return UpdateApp
