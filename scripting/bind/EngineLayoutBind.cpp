/*
 * Registers the layout part of the script API: C++ layout components, their enumerations and two
 * static helper classes become Lua names in Engine.UI, followed by SortLayer and the Tessera
 * widgets. Nothing is laid out here; the function only describes types to the Lua state it
 * receives, and later script calls go straight to the bound members or through small lambdas. Each
 * class description runs from Class to End, names its base with Base, and lists its members by the
 * string scripts will use. Within the layout groups a base is described before the classes that
 * derive from it.
 */
#include "scripting/bind/EngineLayoutBind.h"

#include "Tessera/assets/PanelManager.h"
#include "Tessera/assets/SortLayer.h"
#include "Tessera/widgets/LayoutAdaptation.h"
#include "engine/ui/Layout.h"
#include "scripting/bind/Groups.h"

namespace Tessera::bind {

using namespace engine;

namespace {
// Static classes of the script surface.
struct LayoutUtilityFace {};
// Like the struct above, an empty tag: it only gives Class a distinct C++ type to attach the
// script name to. No instance is made here, and the functions registered under it call the
// engine's LayoutRebuilder.
struct LayoutRebuilderFace {};
}  // namespace

// Runs once through three modules in turn. The strings are what scripts see and the member
// pointers are what the compiler checks, so renaming a C++ member breaks the build here, while
// changing a string silently changes the script API.
void BindEngineLayout(luart::State& state) {
    // Kept in a named variable because several separate statements add to it. The two modules
    // further down are temporaries, each used up in a single chain.
    luart::Module ui(state, "Engine.UI");
    // Scripts can build one with no arguments or with four integers. The four sides are writable
    // fields; horizontal and vertical have a getter only, so a script changes them by changing the
    // sides.
    ui.Class<RectOffset>("RectOffset")
        .ByValue()
        .Constructor<>()
        .Constructor<int, int, int, int>()
        .Field("left", &RectOffset::left)
        .Field("right", &RectOffset::right)
        .Field("top", &RectOffset::top)
        .Field("bottom", &RectOffset::bottom)
        .Property("horizontal", &RectOffset::horizontal)
        .Property("vertical", &RectOffset::vertical)
        .End();
    // The six size properties are read-only views of total(axis), where axis 0 is the width and
    // axis 1 the height. For example, preferredHeight reads total(1).preferred. Swapping the index
    // would still compile and would return the other axis's size.
    ui.Class<LayoutGroup>("LayoutGroup")
        .Base<Behaviour>()
        .Field("padding", &LayoutGroup::padding)
        .Field("childAlignment", &LayoutGroup::childAlignment)
        .Property("minWidth", [](const LayoutGroup& g) { return g.total(0).min; })
        .Property("preferredWidth", [](const LayoutGroup& g) { return g.total(0).preferred; })
        .Property("flexibleWidth", [](const LayoutGroup& g) { return g.total(0).flexible; })
        .Property("minHeight", [](const LayoutGroup& g) { return g.total(1).min; })
        .Property("preferredHeight", [](const LayoutGroup& g) { return g.total(1).preferred; })
        .Property("flexibleHeight", [](const LayoutGroup& g) { return g.total(1).flexible; })
        .End();
    // Holds what the horizontal and vertical groups have in common, so that the two classes below
    // need no members of their own. The width and height switches are independent fields; setting
    // one leaves its counterpart alone.
    ui.Class<HorizontalOrVerticalLayoutGroup>("HorizontalOrVerticalLayoutGroup")
        .Base<LayoutGroup>()
        .Field("spacing", &HorizontalOrVerticalLayoutGroup::spacing)
        .Field("childForceExpandWidth", &HorizontalOrVerticalLayoutGroup::childForceExpandWidth)
        .Field("childForceExpandHeight", &HorizontalOrVerticalLayoutGroup::childForceExpandHeight)
        .Field("childControlWidth", &HorizontalOrVerticalLayoutGroup::childControlWidth)
        .Field("childControlHeight", &HorizontalOrVerticalLayoutGroup::childControlHeight)
        .Field("childScaleWidth", &HorizontalOrVerticalLayoutGroup::childScaleWidth)
        .Field("childScaleHeight", &HorizontalOrVerticalLayoutGroup::childScaleHeight)
        .Field("reverseArrangement", &HorizontalOrVerticalLayoutGroup::reverseArrangement)
        .End();
    // Adds no member, yet must be registered so that scripts know the concrete type by name.
    // Everything usable on it comes through the chain HorizontalOrVerticalLayoutGroup,
    // LayoutGroup, Behaviour; the vertical group below works the same way.
    ui.Class<HorizontalLayoutGroup>("HorizontalLayoutGroup")
        .Base<HorizontalOrVerticalLayoutGroup>()
        .End();
    ui.Class<VerticalLayoutGroup>("VerticalLayoutGroup")
        .Base<HorizontalOrVerticalLayoutGroup>()
        .End();
    using G = GridLayoutGroup;
    using F = ContentSizeFitter;
    using A = AspectRatioFitter;
    // The layout components' enumerations, by name (their fields take the same numbers).
    ui.Enum<G::Corner>("Corner", {{"UpperLeft", G::Corner::UpperLeft},
                                  {"UpperRight", G::Corner::UpperRight},
                                  {"LowerLeft", G::Corner::LowerLeft},
                                  {"LowerRight", G::Corner::LowerRight}})
        .Enum<G::Axis>("Axis", {{"Horizontal", G::Axis::Horizontal}, {"Vertical", G::Axis::Vertical}})
        .Enum<G::Constraint>("Constraint", {{"Flexible", G::Constraint::Flexible},
                                            {"FixedColumnCount", G::Constraint::FixedColumnCount},
                                            {"FixedRowCount", G::Constraint::FixedRowCount}})
        .Enum<F::FitMode>("FitMode", {{"Unconstrained", F::FitMode::Unconstrained},
                                      {"MinSize", F::FitMode::MinSize},
                                      {"PreferredSize", F::FitMode::PreferredSize}})
        .Enum<A::AspectMode>("AspectMode", {{"None", A::AspectMode::None},
                                            {"WidthControlsHeight", A::AspectMode::WidthControlsHeight},
                                            {"HeightControlsWidth", A::AspectMode::HeightControlsWidth},
                                            {"FitInParent", A::AspectMode::FitInParent},
                                            {"EnvelopeParent", A::AspectMode::EnvelopeParent}});
    // Derives from LayoutGroup directly, so it gets padding, childAlignment and the size
    // properties but none of the members of HorizontalOrVerticalLayoutGroup. That is why spacing
    // is registered again here, as the grid's own member.
    ui.Class<GridLayoutGroup>("GridLayoutGroup")
        .Base<LayoutGroup>()
        .Field("startCorner", &G::startCorner)
        .Field("startAxis", &G::startAxis)
        .Field("cellSize", &G::cellSize)
        .Field("spacing", &G::spacing)
        .Field("constraint", &G::constraint)
        .Field("constraintCount", &G::constraintCount)
        .End();
    // Every member has a getter and a setter method instead of a plain field, so a script's
    // assignment runs the component's own code. Binding the stored values directly would bypass
    // those setters.
    ui.Class<LayoutElement>("LayoutElement")
        .Base<Behaviour>()
        .Property("ignoreLayout", &LayoutElement::ignoreLayout, &LayoutElement::SetIgnoreLayout)
        .Property("minWidth", &LayoutElement::minWidth, &LayoutElement::SetMinWidth)
        .Property("minHeight", &LayoutElement::minHeight, &LayoutElement::SetMinHeight)
        .Property("preferredWidth", &LayoutElement::preferredWidth, &LayoutElement::SetPreferredWidth)
        .Property("preferredHeight", &LayoutElement::preferredHeight, &LayoutElement::SetPreferredHeight)
        .Property("flexibleWidth", &LayoutElement::flexibleWidth, &LayoutElement::SetFlexibleWidth)
        .Property("flexibleHeight", &LayoutElement::flexibleHeight, &LayoutElement::SetFlexibleHeight)
        .Property("layoutPriority", &LayoutElement::layoutPriority, &LayoutElement::SetLayoutPriority)
        .End();
    // The two axes have separate modes, both taking values of the FitMode enumeration registered
    // above. A script can therefore fit the height alone by leaving horizontalFit at
    // Unconstrained.
    ui.Class<ContentSizeFitter>("ContentSizeFitter")
        .Base<Behaviour>()
        .Field("horizontalFit", &ContentSizeFitter::horizontalFit)
        .Field("verticalFit", &ContentSizeFitter::verticalFit)
        .End();
    // Both members are plain fields: an assignment from a script stores the value without calling
    // a method of the component. The mode takes values of AspectMode.
    ui.Class<AspectRatioFitter>("AspectRatioFitter")
        .Base<Behaviour>()
        .Field("aspectMode", &AspectRatioFitter::aspectMode)
        .Field("aspectRatio", &AspectRatioFitter::aspectRatio)
        .End();
    // Each lambda fixes the argument list scripts must use and forwards it unchanged, so the
    // answer for an absent transform or an unusual axis number is decided by LayoutUtility. The
    // first six functions have the axis in their name; the last three take it as a number.
    ui.Class<LayoutUtilityFace>("LayoutUtility")
        .Function("GetMinWidth", [](RectTransform* rt) { return LayoutUtility::GetMinWidth(rt); })
        .Function("GetMinHeight", [](RectTransform* rt) { return LayoutUtility::GetMinHeight(rt); })
        .Function("GetPreferredWidth",
                  [](RectTransform* rt) { return LayoutUtility::GetPreferredWidth(rt); })
        .Function("GetPreferredHeight",
                  [](RectTransform* rt) { return LayoutUtility::GetPreferredHeight(rt); })
        .Function("GetFlexibleWidth",
                  [](RectTransform* rt) { return LayoutUtility::GetFlexibleWidth(rt); })
        .Function("GetFlexibleHeight",
                  [](RectTransform* rt) { return LayoutUtility::GetFlexibleHeight(rt); })
        .Function("GetMinSize",
                  [](RectTransform* rt, int axis) { return LayoutUtility::GetMinSize(rt, axis); })
        .Function("GetPreferredSize", [](RectTransform* rt,
                                         int axis) { return LayoutUtility::GetPreferredSize(rt, axis); })
        .Function("GetFlexibleSize", [](RectTransform* rt,
                                        int axis) { return LayoutUtility::GetFlexibleSize(rt, axis); })
        .End();
    // Both lambdas have a block body without a return, so scripts get no result from either call.
    ui.Class<LayoutRebuilderFace>("LayoutRebuilder")
        .Function("ForceRebuildLayoutImmediate",
                  [](RectTransform* rt) { LayoutRebuilder::ForceRebuildLayoutImmediate(rt); })
        .Function("MarkLayoutForRebuild",
                  [](RectTransform* rt) { LayoutRebuilder::MarkLayoutForRebuild(rt); })
        .End();

    // SortLayer is described apart from the layout classes because it does not belong to
    // Engine.UI. Order and IsUI are written through setters, so assignments run the component's
    // code.
    luart::Module(state, "")
        .Class<SortLayer>("SortLayer")
        .Base<Behaviour>()
        .Property("Order", &SortLayer::Order, &SortLayer::SetOrder)
        .Property("IsUI", &SortLayer::IsUI, &SortLayer::SetIsUI)
        .End();

    // One chain for five classes: End closes a class and gives back the module, which is what
    // allows the next Class to follow. The three roots of PanelManager have getters only, so
    // scripts can read them but not replace them. AdaptControl lists no members and offers just
    // what Behaviour provides. Names are bound exactly as spelled, so scripts must call Excute.
    luart::Module(state, "Tessera")
        .Class<PanelManager>("PanelManager")
        .Base<Behaviour>()
        .Property("PageRoot", &PanelManager::pageRoot)
        .Property("TitleRoot", &PanelManager::titleRoot)
        .Property("PopupRoot", &PanelManager::popupRoot)
        .Function("OpenPanel", &PanelManager::OpenPanel)
        .End()
        .Class<UIScaler>("UIScaler")
        .Base<Behaviour>()
        .Function("Excute", &UIScaler::Excute)
        .Function("GetCurrentScale", &UIScaler::GetCurrentScale)
        .End()
        .Class<UITextShrinker>("UITextShrinker")
        .Base<Behaviour>()
        .Function("Refresh", &UITextShrinker::Refresh)
        .End()
        .Class<AdaptControl>("AdaptControl")
        .Base<Behaviour>()
        .End()
        .Class<AutoCenter>("AutoCenter")
        .Base<Behaviour>()
        .Function("PosChange", &AutoCenter::PosChange)
        .End();
}

}  // namespace Tessera::bind
