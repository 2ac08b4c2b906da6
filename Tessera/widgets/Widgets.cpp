/*
 * Makes the widget components known to the engine's component registry by name, together with the
 * fields that can be set by name. The small controls are registered first by their own function,
 * then the three components here. Each chain ties a string to a member pointer.
 */
#include "Tessera/widgets/Widgets.h"

#include "Tessera/widgets/ResetGameObject.h"
#include "Tessera/widgets/SmallControls.h"
#include "Tessera/widgets/UIFormattedInteger.h"
#include "Tessera/widgets/UINumberRoll.h"
#include "engine/scene/FieldRegistry.h"

namespace Tessera {

void RegisterWidgets() {
    RegisterSmallControls();
    auto& r = engine::ComponentRegistry::Get();
    // The strings are separate from the C++ names: renaming a member leaves its registered name as
    // it was, and data that uses the string must match it exactly.
    r.Register<UIFormattedInteger>("UIFormattedInteger")
        .Field("m_Text", &UIFormattedInteger::m_Text)
        .Field("m_MaxTime", &UIFormattedInteger::m_MaxTime)
        .Field("m_Number", &UIFormattedInteger::m_Number)
        .Field("m_CurrentNumberTimes", &UIFormattedInteger::m_CurrentNumberTimes)
        .Field("m_TextRefreshInterval", &UIFormattedInteger::m_TextRefreshInterval)
        .Field("scrollTextType", &UIFormattedInteger::scrollTextType)
        .Field("disableFormat", &UIFormattedInteger::disableFormat)
        .Field("forceScroll", &UIFormattedInteger::forceScroll);
    r.Register<UINumberRoll>("UINumberRoll")
        .Field("text", &UINumberRoll::text)
        .Field("interval", &UINumberRoll::interval);
    r.Register<ResetGameObject>("ResetGameObject")
        .Field("canvasGroups", &ResetGameObject::canvasGroups)
        .Field("transforms", &ResetGameObject::transforms)
        .Field("graphics", &ResetGameObject::graphics)
        .Field("behaviours", &ResetGameObject::behaviours)
        .Field("gameObjects", &ResetGameObject::gameObjects);
}

}  // namespace Tessera
