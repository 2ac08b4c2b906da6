/*
 * Checks the static helpers that read and write single coordinates of a transform, and the
 * conversion between Euler angles and quaternions beneath the rotation ones. The tests mix helper
 * calls with direct reads of the transform, so a setter and getter that are wrong in the same way
 * cannot hide each other everywhere. Positions are compared exactly, angles within a tolerance
 * because they pass through a quaternion.
 */
#include <cmath>

#include "Tessera/widgets/UnityExtension.h"
#include "engine/math/Euler.h"
#include "tests/widgets/WidgetsFixture.h"

namespace widgets_test {
namespace {

using Tessera::UnityExtension;

TEST_F(Widgets, LocalPositionSettersKeepTheOtherCoordinates) {
    engine::Transform* t = engine::GameObject::Create("A")->transform();
    t->SetLocalPosition({5, 6, 7});
    UnityExtension::SetLocalPositionXY(t, 1, 2);
    EXPECT_EQ(t->localPosition(), (engine::Vector3{1, 2, 7}));
    UnityExtension::AddLocalPositionZ(t, 3);
    UnityExtension::SetLocalPositionY(t, -1);
    // X is still 1 from the first call, y is replaced, and z is 7 + 3 = 10.
    EXPECT_EQ(t->localPosition(), (engine::Vector3{1, -1, 10}));
    EXPECT_EQ(UnityExtension::GetLocalPositionZ(t), 10);
    UnityExtension::SetActive(t, false);
    EXPECT_FALSE(t->gameObject()->activeSelf());
}

TEST_F(Widgets, WorldPositionSettersGoThroughTheParentChain) {
    engine::Transform* a = engine::GameObject::Create("A")->transform();
    engine::Transform* b = engine::GameObject::Create("B")->transform();
    engine::Transform* c = engine::GameObject::Create("C")->transform();
    b->SetParent(a);
    c->SetParent(b);
    a->SetLocalPosition({10, 0, 0});
    b->SetLocalPosition({0, 5, 0});
    UnityExtension::SetPosition(c, 1, 1, 1);
    // The parents add up to (10, 5, 0), so world (1, 1, 1) is local (1 - 10, 1 - 5, 1 - 0).
    EXPECT_EQ(c->localPosition(), (engine::Vector3{-9, -4, 1}));
    EXPECT_EQ(UnityExtension::GetPosition(c), (engine::Vector3{1, 1, 1}));
    UnityExtension::SetPositionX(c, 20);
    EXPECT_EQ(UnityExtension::GetPositionX(c), 20);
    EXPECT_EQ(UnityExtension::GetPositionY(c), 1);
}

TEST_F(Widgets, RectMembersOnAPlainTransformLogAndChangeNothing) {
    engine::Transform* plain = engine::GameObject::Create("Plain")->transform();
    UnityExtension::AddAnchoredPositionX(plain, 5);
    // Adding reads the old value and then writes the new one, and each half logs once.
    EXPECT_EQ(Logged("transform is not RectTransform"), 2);
    EXPECT_EQ(UnityExtension::GetPivotY(plain), 0);

    // The cast is only valid because creating the object with true gives it a RectTransform.
    auto* rect = static_cast<engine::RectTransform*>(
        engine::GameObject::Create("Rect", true)->transform());
    UnityExtension::SetAnchoredPosition(rect, 3, 4);
    UnityExtension::AddAnchoredPositionX(rect, 5);
    EXPECT_EQ(rect->anchoredPosition(), (engine::Vector2{8, 4}));
    // The order is min x, min y, max x, max y.
    UnityExtension::SetAnchors(rect, 0, 0.25f, 1, 0.75f);
    EXPECT_EQ(UnityExtension::GetAnchorsMinY(rect), 0.25f);
    EXPECT_EQ(UnityExtension::GetAnchorsMaxX(rect), 1);
    UnityExtension::SetPivot(rect, 0, 1);
    UnityExtension::SetPivotX(rect, 0.5f);
    EXPECT_EQ(rect->pivot(), (engine::Vector2{0.5f, 1}));
    // The count runs on from the 2 above: GetPivotY added one, and the calls on the real rectangle
    // added none.
    EXPECT_EQ(Logged("transform is not RectTransform"), 3);
}

TEST_F(Widgets, EulerSettersKeepTheOtherAngles) {
    engine::Transform* t = engine::GameObject::Create("A")->transform();
    UnityExtension::SetLocalEulerRotationX(t, 30);
    EXPECT_NEAR(UnityExtension::GetLocalEulerRotationX(t), 30, 1e-3);
    UnityExtension::SetLocalEulerRotationY(t, 90);
    EXPECT_NEAR(UnityExtension::GetLocalEulerRotationX(t), 30, 1e-3);
    EXPECT_NEAR(UnityExtension::GetLocalEulerRotationY(t), 90, 1e-3);
    EXPECT_NEAR(UnityExtension::GetLocalEulerRotationZ(t), 0, 1e-3);
    // Angles read back normalised to [0, 360).
    UnityExtension::SetLocalEulerRotationZ(t, -90);
    EXPECT_NEAR(UnityExtension::GetLocalEulerRotationZ(t), 270, 1e-3);
    UnityExtension::SetLocalEulerRotationY(t, 725);
    // 725 is two full turns and 5 degrees.
    EXPECT_NEAR(UnityExtension::GetLocalEulerRotationY(t), 5, 1e-3);
    EXPECT_NEAR(UnityExtension::GetLocalEulerRotationX(t), 30, 1e-3);
}

TEST(Euler, RotationsAppliedZThenXThenY) {
    // 90 about Z then 90 about X (of the world): as a quaternion product Y * X * Z.
    engine::Quaternion q = engine::QuaternionFromEulerAngles({90, 0, 90});
    // The sine and cosine of 45 degrees, the half angle of a 90 degree turn.
    const float h = std::sqrt(0.5f);
    engine::Quaternion expected{0.5f, -0.5f, 0.5f, 0.5f};  // X(90) * Z(90)
    EXPECT_NEAR(q.x, expected.x, 1e-6);
    // The sign of y tells the order apart: Z(90) * X(90) would give +0.5 here.
    EXPECT_NEAR(q.y, expected.y, 1e-6);
    EXPECT_NEAR(q.z, expected.z, 1e-6);
    EXPECT_NEAR(q.w, expected.w, 1e-6);
    engine::Quaternion y90 = engine::QuaternionFromEulerAngles({0, 90, 0});
    EXPECT_NEAR(y90.y, h, 1e-6);
    EXPECT_NEAR(y90.w, h, 1e-6);
    // At the poles the Y angle takes the whole turn about the vertical.
    engine::Vector3 pole = engine::EulerAnglesOf(engine::QuaternionFromEulerAngles({90, 40, 0}));
    // With x at 90 the Y and Z turns share one axis, so only their combination can be recovered.
    // The tolerance is wider because the angle is very sensitive to rounding there.
    EXPECT_NEAR(pole.x, 90, 1e-2);
    EXPECT_NEAR(pole.y, 40, 1e-2);
    EXPECT_NEAR(pole.z, 0, 1e-2);
}

}  // namespace
}  // namespace widgets_test
