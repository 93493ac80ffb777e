#pragma once
// A fast natural logarithm of doubles.

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace tavro {

// The natural logarithm for the best-path search, which takes one per edge
// of the lattice: the C library's log spends much of its time on care the
// search does not need. x = 2^e m with m in [1, 2); m is multiplied by an
// approximation c of the inverse of the centre of its 1/128th of [1, 2), so
// that r = m c - 1 is at most 2^-8 in size, and
//   ln x = e ln 2 - ln c + ln(1 + r),
// with ln c from a table computed in long double and ln(1 + r) from six
// terms of its series (the first term left out is below 2^-58). The result
// is within about a unit in the last place of the exact one, as close as
// the scores' own rounding; zero, negative, subnormal, infinite and NaN
// arguments go to std::log.
class CFastLog {
public:
    CFastLog() {
        for (int i = 0; i < kSize; ++i) {
            const long double dCentre = 1.0L + (i + 0.5L) / kSize;
            m_vInverse[static_cast<size_t>(i)] = static_cast<double>(1.0L / dCentre);
            m_vMinusLogInverse[static_cast<size_t>(i)] =
                static_cast<double>(-std::log(static_cast<long double>(m_vInverse[static_cast<size_t>(i)])));
        }
    }

    double Log(double x) const {
        uint64_t nBits;
        std::memcpy(&nBits, &x, sizeof(nBits));
        const uint64_t nExponentBits = nBits >> 52;   // sign bit included: negatives fail below
        if (nExponentBits == 0 || nExponentBits >= 0x7FF) return std::log(x);
        const size_t nIndex = static_cast<size_t>((nBits >> (52 - kBits)) & (kSize - 1));
        const uint64_t nMantissaBits = (nBits & ((uint64_t{1} << 52) - 1)) | (uint64_t{0x3FF} << 52);
        double dMantissa;
        std::memcpy(&dMantissa, &nMantissaBits, sizeof(dMantissa));
        const double r = dMantissa * m_vInverse[nIndex] - 1.0;
        const double r2 = r * r;
        // ln(1 + r) = r - r^2/2 + r^3/3 - r^4/4 + r^5/5 - r^6/6.
        const double dSeries = r + r2 * ((-0.5 + r * (1.0 / 3.0)) + r2 * (-0.25 + r * 0.2 - r2 * (1.0 / 6.0)));
        // ln 2 in two parts: the high one has zeros in its low bits, so its
        // product with any exponent is exact.
        constexpr double kLn2High = 6.93147180369123816490e-01;
        constexpr double kLn2Low = 1.90821492927058770002e-10;
        const double dExponent = static_cast<double>(static_cast<int>(nExponentBits) - 1023);
        return dExponent * kLn2High + (m_vMinusLogInverse[nIndex] + dSeries + dExponent * kLn2Low);
    }

private:
    static constexpr int kBits = 7;
    static constexpr int kSize = 1 << kBits;
    std::array<double, kSize> m_vInverse;
    std::array<double, kSize> m_vMinusLogInverse;
};

}  // namespace tavro
