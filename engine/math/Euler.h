/*
 * Converts between Euler angles and quaternions. One direction multiplies three single-axis
 * rotations; the other normalises the quaternion and reads the angles from the terms of its
 * rotation matrix. Different angles can describe the same turn, so a round trip may return other
 * numbers than were put in.
 */
#pragma once
// Euler angles in degrees as the engine reports them: applied Z first, then X, then Y, each
// read back normalised to [0, 360).
#include <cmath>

#include "engine/math/Math.h"

namespace engine {

namespace euler_detail {
constexpr double kDegToRad = 3.14159265358979323846 / 180.0;
// Hamilton product: the result applies `b` first, then `a`. Swapping the arguments changes the
// rotation.
inline Quaternion Mul(Quaternion a, Quaternion b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
            a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}
inline float Normalise(double degrees) {
    // fmod keeps the sign, so -90 stays -90 and becomes 270 below.
    double d = std::fmod(degrees, 360.0);
    if (d < 0) d += 360.0;
    // A tiny negative value plus 360 can round to exactly 360, which becomes 0 here.
    if (d >= 360.0) d -= 360.0;
    return static_cast<float>(d);
}
}  // namespace euler_detail

inline Quaternion QuaternionFromEulerAngles(Vector3 e) {
    using namespace euler_detail;
    auto axis = [](double deg, int which) {
        // Quaternions use half the angle: 90 degrees about Y gives sine and cosine of 45, about
        // (0, 0.707, 0, 0.707).
        double h = deg * kDegToRad / 2;
        float s = static_cast<float>(std::sin(h)), c = static_cast<float>(std::cos(h));
        return which == 0 ? Quaternion{s, 0, 0, c}
                          : which == 1 ? Quaternion{0, s, 0, c} : Quaternion{0, 0, s, c};
    };
    return Mul(Mul(axis(e.y, 1), axis(e.x, 0)), axis(e.z, 2));
}

inline Vector3 EulerAnglesOf(Quaternion q) {
    using namespace euler_detail;
    double x = q.x, y = q.y, z = q.z, w = q.w;
    double n = std::sqrt(x * x + y * y + z * z + w * w);
    // Written this way to catch NaN as well as zero length; both answer zero angles.
    if (!(n > 0)) return {};
    x /= n, y /= n, z /= n, w /= n;
    double sx = 2 * (w * x - y * z);
    // Rounding can push the sine slightly past 1, where asin gives NaN.
    sx = sx > 1 ? 1 : (sx < -1 ? -1 : sx);
    double ax = std::asin(sx), ay, az;
    // The limit corresponds to about 89.92 degrees of X.
    if (std::fabs(sx) < 0.999999) {
        ay = std::atan2(2 * (x * z + w * y), 1 - 2 * (x * x + y * y));
        az = std::atan2(2 * (x * y + w * z), 1 - 2 * (x * x + z * z));
    } else {  // gimbal lock: the Y angle takes the whole turn about the vertical
        ay = std::atan2(-2 * (x * z - w * y), 1 - 2 * (y * y + z * z));
        az = 0;
    }
    return {Normalise(ax / kDegToRad), Normalise(ay / kDegToRad), Normalise(az / kDegToRad)};
}

}  // namespace engine
