-- English texts of the demo; image keys name a sprite path.
return {
    slots_title = "Lucky Reels",
    slots_spin = "Spin",
    coin_icon = "UI/Common/coin.png",
}
