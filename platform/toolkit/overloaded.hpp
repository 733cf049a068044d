#pragma once

namespace platform::toolkit {

// Visits a variant with one lambda per alternative.
template <class... F> struct Overloaded : F... { using F::operator()...; };
// Spelled out for compilers without aggregate deduction (clang 14, which the linters use).
template <class... F> Overloaded(F...) -> Overloaded<F...>;

} // namespace platform::toolkit
