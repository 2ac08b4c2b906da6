-- French texts of the demo; image keys name a sprite path.
return {
    slots_title = "Rouleaux Chanceux",
    slots_spin = "Lancer",
    coin_icon = "UI/Common/frame.png",
}
