#pragma once

// A PDF matrix [a b c d e f]: x' = a·x + c·y + e, y' = b·x + d·y + f.

namespace Vorn::Pagewright::Engine {

struct Matrix {
    double A = 1, B = 0, C = 0, D = 1, E = 0, F = 0;

    static constexpr Matrix Identity() { return Matrix{}; }
    static constexpr Matrix Translation(double tx, double ty) { return Matrix{1, 0, 0, 1, tx, ty}; }
    // m applied first, then n (PDF's m × n).
    static constexpr Matrix Multiply(const Matrix& m, const Matrix& n) {
        Matrix r;
        r.A = m.A * n.A + m.B * n.C;
        r.B = m.A * n.B + m.B * n.D;
        r.C = m.C * n.A + m.D * n.C;
        r.D = m.C * n.B + m.D * n.D;
        r.E = m.E * n.A + m.F * n.C + n.E;
        r.F = m.E * n.B + m.F * n.D + n.F;
        return r;
    }
    constexpr double Determinant() const { return A * D - B * C; }

    friend constexpr bool operator==(const Matrix&, const Matrix&) = default;
};

}  // namespace Vorn::Pagewright::Engine
